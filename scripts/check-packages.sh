#!/usr/bin/env bash
# Fails when the README's Install section and scripts/common.sh name different
# packages for building the programs: the README's first
# `apt-get install --no-install-recommends` line, with its continuation lines,
# must list BUILD_PACKAGES in the same order.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

readme=$(awk '
    !found && /apt-get install --no-install-recommends/ { found = 1; sub(/.*--no-install-recommends/, "") }
    found { line = $0; more = sub(/\\$/, "", line); printf "%s ", line; if (!more) exit }
' README.md | xargs)
script="${BUILD_PACKAGES[*]}"
if [ "$readme" != "$script" ]; then
    echo "README.md's Install section and BUILD_PACKAGES in scripts/common.sh differ:" >&2
    echo "  README.md: $readme" >&2
    echo "  common.sh: $script" >&2
    exit 1
fi
echo "README.md lists the build packages of scripts/common.sh."
