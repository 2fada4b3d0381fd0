#!/usr/bin/env bash
# The dialog against imgconv -j 1 on a tree of many small BMP files (default
# 100,000 8x8 files in four folders). The dialog pauses 1 ms after every
# scanned entry, as it always has; the script prints both times, the pause
# for the entries scanned, and the dialog's budget: (imgconv -j 1 + pause)
# plus 10%. The dialog runs on Qt's offscreen platform, or on a virtual X
# server with PLATFORM=xvfb (needs xvfb-run). Both peaks (max resident, from
# /usr/bin/time -v) are printed too; the dialog's goal is imgconv's + 64 MB.
# Usage: bench/dialog_tree.sh [BUILD_DIR]   (COUNT=n, WORK=folder keeps the tree)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
count=${COUNT:-100000}
work=${WORK:-$(mktemp -d)}
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT

cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j2 --target imgconv make_bench_tree dialog_bench >/dev/null

tree=$work/tree-$count
if [ ! -d "$tree" ]; then
    echo "Writing $count images into $tree"
    "$build/bench/make_bench_tree" "$tree" "$count" 8x8
fi
entries=$(find "$tree" -mindepth 1 | wc -l)

peak_mb() {  # the max resident set from a /usr/bin/time -v report, in MB
    awk -F: '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$1"
}

rm -rf "$work/out-cli"
start=$(date +%s.%N)
/usr/bin/time -v -o "$work/time-cli.txt" "$build/cli/imgconv" --quiet -j 1 "$tree" "$work/out-cli" >/dev/null
end=$(date +%s.%N)
cli=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
echo "imgconv -j 1: $cli s"

rm -rf "$work/out-dialog"
if [ "${PLATFORM:-offscreen}" = xvfb ]; then
    report=$(xvfb-run -a -s "-screen 0 1280x1024x24" \
        /usr/bin/time -v -o "$work/time-dialog.txt" "$build/bench/dialog_bench" "$tree" "$work/out-dialog")
else
    report=$(QT_QPA_PLATFORM=offscreen \
        /usr/bin/time -v -o "$work/time-dialog.txt" "$build/bench/dialog_bench" "$tree" "$work/out-dialog")
fi
echo "$report"
dialog=$(echo "$report" | sed -n 's/^dialog: \([0-9.]*\) s.*/\1/p')
pause=$(echo "$report" | sed -n 's/^pause: \([0-9.]*\) ms.*/\1/p')
awk -v cli="$cli" -v dialog="$dialog" -v pause="$pause" -v n="$entries" 'BEGIN {
    scan = n * pause / 1000
    budget = (cli + scan) * 1.1
    printf "scan pause: %d entries x %.3f ms = %.2f s\n", n, pause, scan
    printf "budget (imgconv -j 1 + pause) + 10%%: %.2f s; dialog %.2f s: %s\n", budget, dialog,
           dialog <= budget ? "within" : "OVER"
}'
awk -v cli="$(peak_mb "$work/time-cli.txt")" -v dialog="$(peak_mb "$work/time-dialog.txt")" 'BEGIN {
    printf "peak: imgconv -j 1 %d MB, dialog %d MB; budget imgconv + 64 MB: %d MB: %s\n", cli, dialog,
           cli + 64, dialog <= cli + 64 ? "within" : "OVER"
}'
