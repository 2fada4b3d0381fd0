#!/usr/bin/env bash
# Times imgconv --size=800x600 --type=bmp over a generated tree of 200 BMP
# files (mixed sizes up to 4000x3000, about 2 GB), then splits a run into the
# pauses and the engine's own cost (bench/convert_bench.cpp says how).
# Usage: bench/convert_tree.sh [BUILD_DIR]   (WORK=folder keeps the tree there)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=${WORK:-$(mktemp -d)}
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target imgconv make_bench_tree convert_bench >/dev/null

if [ ! -d "$work/tree" ]; then
    echo "Writing 200 images into $work/tree"
    "$build/bench/make_bench_tree" "$work/tree" 200
fi
du -sh "$work/tree"

for pass in 1 2 3; do
    rm -rf "$work/out"
    start=$(date +%s.%N)
    "$build/cli/imgconv" --quiet --size=800x600 --type=bmp "$work/tree" "$work/out" >/dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" -v p="$pass" 'BEGIN { printf "imgconv pass %d: %.2f s\n", p, b - a }'
done
rm -rf "$work/out"

IMGCONV_BENCH_TREE="$work/tree" "$build/bench/convert_bench" --benchmark_counters_tabular=true
