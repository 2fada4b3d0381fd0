#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tests: the programs as
# shipped (GCC) with the tests that run them, imgconv's command-line test
# among them; then every test in a Clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer, which also builds the libFuzzer programs that
# .ci/run runs; then the engine's tests, where threads meet, with
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh
ensure_packages

# lld links the fifty-odd test programs of each tree in half the time. Line
# tables are all a test run or a sanitizer's report needs; full debug
# information only makes the trees slower to compile and link.
lld=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld)
lines_only=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG"
            -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG")
configure_build build "${lld[@]}" -DIMGCONV_UNIT_TESTS=OFF "${lines_only[@]/gline-tables-only/g1}"
ctest --test-dir build --output-on-failure -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
CC=clang CXX=clang++ configure_build build-sanitize "${lld[@]}" -DIMGCONV_SANITIZE=ON -DIMGCONV_FUZZ=ON \
    -DIMGCONV_BUILD_BENCH=OFF "${lines_only[@]}"
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"

# The engine and command line with ThreadSanitizer: the parallel pipeline.
cmake -S . -B build-tsan "${lld[@]}" -DIMGCONV_WERROR=ON -DIMGCONV_TSAN=ON -DIMGCONV_BUILD_UI=OFF \
    -DIMGCONV_BUILD_BENCH=OFF -DIMGCONV_FUZZ=OFF "${lines_only[@]/gline-tables-only/g1}" >/dev/null
cmake --build build-tsan -j "$(nproc)" --target convert_pipeline_test convert_worker_test \
    result_safety_test imgconv_cli_test imgconv
# Their suites where threads meet. A second signal ends with _exit while a
# worker still waits: not a leak.
GTEST_FILTER='*PipelineTest*:*SameResultsTest*:*RunTest*:*FailedSaveTest*:*CliTest*:*StopSignalTest*' \
    TSAN_OPTIONS=halt_on_error=1:report_thread_leaks=0 ctest --test-dir build-tsan --output-on-failure \
    -j "$(nproc)" -R '^(convert_pipeline_test|convert_worker_test|result_safety_test|imgconv_cli_test_[0-9]+)$'
