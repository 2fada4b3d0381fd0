#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program: with arguments,
# imgconv with those arguments; without, on a desktop, the dialog; otherwise
# converts the sample tree in examples/ into out/.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")"
source scripts/common.sh
ensure_packages
configure_build build >/dev/null

if [ $# -gt 0 ]; then
    imgconv=$PWD/build/cli/imgconv
    cd "$caller"
    exec "$imgconv" "$@"
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build/ui/image-converter
fi

echo "Converting examples/photos into out/ (fitted into 160x120 on white, named 1.bmp, 2.bmp, ...)"
rm -rf out
build/cli/imgconv --quiet --size=160x120 --fill --type=bmp --number examples/photos out
find out -type f | sort
