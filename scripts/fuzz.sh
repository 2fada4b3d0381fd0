#!/usr/bin/env bash
# Runs every libFuzzer program of the sanitizer tree (build-sanitize, or the
# folder given) on its reader's seeds and the matching files of the
# conformance suites, two at a time on two cores, each for its time in the
# list below, and ends with a table of executions per second. A crash, a leak
# or a slow input fails the run; new inputs go to a temporary folder. Each
# program's output is printed whole when it ends.
#
# FUZZ_SECONDS runs every program that long instead; FUZZ_JOBS runs that many
# at a time; FUZZ_ONLY=REGEX runs only the programs whose names match.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build-sanitize}
testdata=${IMGCONV_TESTDATA:-../shared/testdata}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
# Leaks of the libraries under the new readers are listed there, with why.
export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export testdata work tree

# fuzz PROGRAM SECONDS EXTENSIONS...: the program on its reader's seeds plus
# the conformance files with those extensions; one line of figures goes to
# $work/stats/PROGRAM.
fuzz() {
    local program=$1 seconds=${FUZZ_SECONDS:-$2}
    shift 2
    local reader=${program%%_*}
    local corpus=$work/$program
    mkdir -p "$corpus" "$work/$program-artifacts" "$work/stats"
    cp fuzz/corpus/"$reader"/* "$corpus"/
    if [ -d "$testdata" ]; then
        for ext in "$@"; do
            find "$testdata" -type f -iname "*.$ext" -size -1024k -exec cp -t "$corpus" {} + || true
        done
    fi
    local inputs status=0 start=$EPOCHREALTIME
    inputs=$(find "$corpus" -type f | wc -l)
    "$tree"/fuzz/"$program" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2560 -malloc_limit_mb=1100 -print_final_stats=1 \
        -artifact_prefix="$work/$program-artifacts/" "$corpus" >"$work/$program.log" 2>&1 || status=$?
    local elapsed execs added
    elapsed=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$program.log")
    added=$(sed -n 's/^stat::new_units_added: *//p' "$work/$program.log")
    awk -v p="$program" -v n="$inputs" -v t="$elapsed" -v e="${execs:-0}" -v a="${added:--}" \
        -v s="$status" 'BEGIN { printf "%-22s %6d %7.1f %9d %8.1f %6s %s\n", p, n, t, e, e / t, a,
                                s == 0 ? "ok" : "FAILED (" s ")" }' >"$work/stats/$program"
    echo "fuzzing $program on $inputs inputs for $elapsed s"
    cat "$work/$program.log"
    return "$status"
}
export -f fuzz

# PROGRAM SECONDS EXTENSIONS, about 5 minutes on two cores. The load-only
# programs (<reader>_fuzzer) get most of the time: hostile bytes do their harm
# in the readers, and a load runs up to a hundred times faster than a whole
# run. The TIFF reader, with the most code of ours under a library, comes
# first and longest; the tiny ICO reader is covered in seconds.
programs="tiff_fuzzer 80 tif tiff
bmp_fuzzer 45 bmp
gif_fuzzer 45 gif
ico_fuzzer 20 ico cur
jpeg_fuzzer 40 jpg jpeg
png_fuzzer 30 png
webp_fuzzer 35 webp
jxl_fuzzer 30 jxl
heif_fuzzer 40 heic heif
avif_fuzzer 40 avif
raw_fuzzer 30 dng
bmp_convert_fuzzer 15 bmp
gif_convert_fuzzer 15 gif
ico_convert_fuzzer 15 ico cur
tiff_convert_fuzzer 15 tif tiff
jpeg_convert_fuzzer 15 jpg jpeg
png_convert_fuzzer 15 png
webp_convert_fuzzer 15 webp
jxl_convert_fuzzer 15 jxl
heif_convert_fuzzer 15 heic heif
avif_convert_fuzzer 15 avif
raw_convert_fuzzer 10 dng"
status=0
grep -E "^(${FUZZ_ONLY:-.*}) " <<<"$programs" |
    xargs -P "${FUZZ_JOBS:-$(nproc)}" -L 1 bash -c 'set -euo pipefail; fuzz "$@"' fuzz || status=$?

printf '\n%-22s %6s %7s %9s %8s %6s %s\n' program inputs seconds execs execs/s new result
cat "$work"/stats/* 2>/dev/null | sort -k1,1
exit "$status"
