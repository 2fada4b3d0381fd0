#!/usr/bin/env bash
# Fails when a unit includes a layer it must not (docs/ARCHITECTURE.md,
# "Layers"): platform <- imagecore (image/ + codecs/) <- convert <- ui, cli.
# Outside codecs/ only the files in CODEC_INCLUDERS include codec headers: the
# rest reach the codecs through the format dispatch. Qt stays in ui/, getopt in
# cli/. tests/, fuzz/ and bench/ may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."

# The layer folders each layer's units may include.
declare -A ALLOWED=(
    [platform]="platform"
    [image]="platform image codecs"
    [codecs]="platform image codecs"
    [convert]="platform image codecs convert"
    [cli]="platform image codecs convert cli"
    [ui]="platform image codecs convert ui"
)
# Still including a codec's header directly: to shrink to the dispatch alone.
CODEC_INCLUDERS=(
    image/format_dispatch.cpp
)

failures=0
fail() {
    echo "$1: $2" >&2
    failures=$((failures + 1))
}

for file in $(git ls-files -- '*.cpp' '*.h'); do
    layer=${file%%/*}
    [ -n "${ALLOWED[$layer]:-}" ] || continue
    while IFS= read -r line; do
        if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([a-z_]+)/ ]]; then
            target=${BASH_REMATCH[1]}
            [ -n "${ALLOWED[$target]:-}" ] || continue
            if [[ " ${ALLOWED[$layer]} " != *" $target "* ]]; then
                fail "$file" "$layer/ must not include $target/: $line"
            elif [ "$target" = codecs ] && [ "$layer" != codecs ] &&
                [[ " ${CODEC_INCLUDERS[*]} " != *" $file "* ]]; then
                fail "$file" "only the format dispatch includes codec headers: $line"
            fi
        elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z]*)[/\>] ]]; then
            [ "$layer" = ui ] || fail "$file" "Qt belongs to ui/: $line"
        elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<getopt\.h\> ]]; then
            [ "$layer" = cli ] || fail "$file" "getopt belongs to cli/: $line"
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file")
done

if [ "$failures" -gt 0 ]; then
    echo "$failures include(s) break the layers" >&2
    exit 1
fi
echo "Every include keeps to the layers."
