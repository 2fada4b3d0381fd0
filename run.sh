#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program: with arguments,
# imgconv with those arguments; without, on a desktop, the dialog; otherwise
# converts the sample tree in examples/ into out/.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")"
source scripts/common.sh
ensure_packages

# Builds only what runs, showing the build's progress on stderr (stdout is
# the program's).
build_target() {
    {
        cmake -S . -B build -DIMGCONV_WERROR=ON >/dev/null
        echo "Building $1 (the first build takes a few minutes)"
        cmake --build build -j "$(nproc)" --target "$1"
    } >&2
}

if [ $# -gt 0 ]; then
    build_target imgconv
    imgconv=$PWD/build/cli/imgconv
    cd "$caller"
    exec "$imgconv" "$@"
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    build_target image-converter
    exec build/ui/image-converter
fi

build_target imgconv
echo "Converting examples/photos into out/ (fitted into 160x120 on white, named 1.bmp, 2.bmp, ...)"
rm -rf out
build/cli/imgconv --quiet --size=160x120 --fill --type=bmp --number examples/photos out
find out -type f | sort
