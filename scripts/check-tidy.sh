#!/usr/bin/env bash
# clang-tidy with the checks of .clang-tidy over the programs' own code
# (platform, image, codecs, convert, cli, ui), in parallel, from the
# compile_commands.json of a configured and built tree (default: build).
# Any finding fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
[ -f "$dir/compile_commands.json" ] ||
    { echo "no $dir/compile_commands.json: configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2; exit 1; }
files="^$PWD/(platform|image|codecs|convert|cli|ui)/[^/]*\.cpp\$"
# A GCC tree's precompiled headers are files clang-tidy cannot read; every
# file includes what it uses, so its command is checked without them.
db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
python3 - "$dir/compile_commands.json" "$db/compile_commands.json" <<'PY'
import json, re, sys
entries = json.load(open(sys.argv[1]))
for entry in entries:
    entry["command"] = re.sub(r" -Winvalid-pch| -include \S*cmake_pch\.hxx", "", entry["command"])
json.dump(entries, open(sys.argv[2], "w"))
PY
if runner=$(command -v run-clang-tidy-14 || command -v run-clang-tidy); then
    "$runner" -p "$db" -j "$(nproc)" -quiet "$files" >"$dir/clang-tidy.log" 2>&1 ||
        { grep -v -E '^(clang-tidy|[0-9]+ warnings? generated|Suppressed|Use -header-filter|Running clang-tidy)' \
            "$dir/clang-tidy.log" >&2; exit 1; }
else
    tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
    python3 -c 'import json, re, sys
for entry in json.load(open(sys.argv[1])):
    if re.match(sys.argv[2], entry["file"]):
        print(entry["file"])' "$db/compile_commands.json" "$files" |
        xargs -P "$(nproc)" -n 4 "$tidy" -p "$db" --quiet
fi
echo "clang-tidy finds nothing in the programs' code."
