#!/usr/bin/env bash
# Fails when the README's copy of imgconv's option lines (the first indented
# block under "## The command line") is not what BUILD_DIR's imgconv --help
# prints between its first and second blank lines.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/check-help.sh BUILD_DIR}

printed=$("$build/cli/imgconv" --help | awk 'NF == 0 { blank++; next } blank == 1' | sed 's/^/    /')
copied=$(awk '/^## The command line/ { section = 1; next }
              section && /^    / { block = 1; print; next }
              block { exit }' README.md)
if [ "$printed" != "$copied" ]; then
    echo "README.md's option lines differ from imgconv --help (+ the program's):" >&2
    diff -u --label README.md --label "imgconv --help" <(echo "$copied") <(echo "$printed") >&2 || true
    exit 1
fi
