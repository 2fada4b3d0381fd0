#!/usr/bin/env bash
# scripts/package-test.sh [DIR]: builds the Debian package in DIR, by default
# build-package/, configured as a user would, without tests, benchmarks or
# fuzzers (CI passes the normal build tree, whose install rules are the same);
# then checks it without installing it: its name, its contents, that its
# Depends names the package of every library the programs link, and that the
# imgconv extracted from it (dpkg-deb -x) prints its version and converts
# examples/photos.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
ensure_packages

dir=${1:-build-package}
rm -rf "$dir/_CPack_Packages" "$dir"/*.deb
if [ "$dir" = build-package ]; then
    configure_build "$dir" -DBUILD_TESTING=OFF
else
    configure_build "$dir"
fi
(cd "$dir" && cpack -G DEB >/dev/null)

version=$(sed -n 's/^project(ImageConverter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=$dir/image-converter_${version}_amd64.deb
[ -f "$deb" ] || { echo "FAIL: no $deb" >&2; ls "$dir"/*.deb >&2 || true; exit 1; }
echo "Built $deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Only the programs and their files; no library, header or test.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort >"$work/files"
cat >"$work/expected" <<LIST
/usr/bin/image-converter
/usr/bin/imgconv
/usr/share/applications/image-converter.desktop
/usr/share/doc/image-converter/copyright
/usr/share/icons/hicolor/128x128/apps/image-converter.png
/usr/share/icons/hicolor/16x16/apps/image-converter.png
/usr/share/icons/hicolor/32x32/apps/image-converter.png
/usr/share/icons/hicolor/64x64/apps/image-converter.png
/usr/share/man/man1/image-converter.1.gz
/usr/share/man/man1/imgconv.1.gz
LIST
diff -u "$work/expected" "$work/files" || fail "the package holds other files than expected"

dpkg-deb -x "$deb" "$work/root"
root=$work/root

# Depends: the package of each library a program names (NEEDED) is listed.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
depends=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for program in "$root/usr/bin/imgconv" "$root/usr/bin/image-converter"; do
    for soname in $(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}'); do
        path=$(ldd "$program" | awk -v name="$soname" '$1 == name {print $3}')
        [ -n "$path" ] || fail "$soname of $program is not found"
        package=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")")
        package=${package%%:*}
        grep -qxF "$package" <<<"$depends" ||
            fail "$(basename "$program") needs $soname from $package, which Depends does not name"
    done
done

first=$("$root/usr/bin/imgconv" --version | head -1)
[ "$first" = "imgconv (Image converter) $version" ] || fail "--version says '$first'"
zcat "$root/usr/share/man/man1/imgconv.1.gz" | grep -q "^\.TH IMGCONV \"1\" .*\"Image converter $version\"" ||
    fail "the manual page does not carry the version"
grep -q '^Exec=image-converter$' "$root/usr/share/applications/image-converter.desktop" ||
    fail "the .desktop file does not start image-converter"

# A conversion by the extracted program: every image of examples/photos
# fitted onto 160 x 120 PNG results.
sources=$(find examples/photos -type f -iname '*.bmp' | wc -l)
"$root/usr/bin/imgconv" --quiet --size=160x120 --fill --type=png --number examples/photos \
    "$work/out" >"$work/report"
grep -qx "Transfered successfully: $sources" "$work/report" || fail "$(cat "$work/report")"
results=$(find "$work/out" -type f | wc -l)
[ "$results" -eq "$sources" ] || fail "$results results for $sources images"
find "$work/out" -type f -exec file -b {} + | sort | uniq -c >"$work/types"
grep -qx " *$sources PNG image data, 160 x 120, 8-bit/color RGB, non-interlaced" "$work/types" ||
    fail "unexpected results: $(cat "$work/types")"
echo "The package holds what it should, and its imgconv runs and converts."
