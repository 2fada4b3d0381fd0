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
if runner=$(command -v run-clang-tidy-14 || command -v run-clang-tidy); then
    "$runner" -p "$dir" -j "$(nproc)" -quiet "$files" >"$dir/clang-tidy.log" 2>&1 ||
        { grep -v -E '^(clang-tidy|[0-9]+ warnings? generated|Suppressed|Use -header-filter|Running clang-tidy)' \
            "$dir/clang-tidy.log" >&2; exit 1; }
else
    tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
    python3 -c 'import json, re, sys
for entry in json.load(open(sys.argv[1])):
    if re.match(sys.argv[2], entry["file"]):
        print(entry["file"])' "$dir/compile_commands.json" "$files" |
        xargs -P "$(nproc)" -n 4 "$tidy" -p "$dir" --quiet
fi
echo "clang-tidy finds nothing in the programs' code."
