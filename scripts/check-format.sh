#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it with
# the project's .clang-format; `clang-format -i FILE` fixes one.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -P "$(nproc)" -n 40 "$format" --dry-run --Werror
echo "Every C++ file is formatted as .clang-format says."
