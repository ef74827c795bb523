#!/usr/bin/env bash
# Runs every test: the type check of the binner package (mypy), the C++ unit tests
# through CTest, then the Python tests with the package's examples as doctests.
# Each prints its failures in full, its counts and its slowest tests.
#
# With --sanitize, runs both against a build instrumented with AddressSanitizer
# (LeakSanitizer included) and UndefinedBehaviorSanitizer, in build/sanitize:
# the C++ tests with leak detection, the Python tests with the instrumented
# module. With --tsan, runs the threaded C++ tests under ThreadSanitizer, in
# build/tsan. Any sanitizer report fails the run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$RVZ_ROOT"

jobs=$(nproc 2>/dev/null || echo 2)

# CTest prints a start and an end line for every test: keep everything but the
# lines of tests that passed (so failures with their output, and the summary), then
# the slowest tests.
run_ctest() {
  local log status=0
  log=$(mktemp)
  ctest "$@" --output-on-failure >"$log" 2>&1 || status=$?
  grep -Ev '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$' "$log" | cat -s || true
  echo "Slowest C++ tests:"
  # sed rather than head: it reads to the end, so sort never writes into a closed pipe.
  awk '$2 == "Test" && $3 ~ /^#[0-9]+:$/ && $NF == "sec" { printf "%10s s  %s\n", $(NF - 1), $4 }' "$log" |
    sort -rn | sed -n '1,5p'
  rm -f "$log"
  return "$status"
}

case "${1:-}" in
  "")
    python -m mypy

    cmake --preset release >/dev/null
    cmake --build build/cpp -j "$jobs"
    run_ctest --test-dir build/cpp -j "$jobs"

    bash scripts/install-module.sh
    python -m pytest -q --durations=10
    ;;
  --sanitize)
    build=build/sanitize
    cmake --preset sanitize -DPython_EXECUTABLE="$(command -v python)" \
      -Dpybind11_DIR="$(python -m pybind11 --cmakedir)" >/dev/null
    cmake --build "$build" -j "$jobs"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 run_ctest --test-dir "$build" -j "$jobs"

    # The interpreter is not instrumented: the build names the runtimes to load
    # before it. The interpreter keeps memory until exit by design, so leaks are
    # not reported here. pytest captures Python's streams only, so that a report
    # reaches the log even when it ends the interpreter.
    cmake --install "$build" --prefix "$build/python" >/dev/null
    export LD_PRELOAD="$(cat "$build/python-preload.txt")"
    export ASAN_OPTIONS=detect_leaks=0:halt_on_error=1
    export PYTHONPATH="$RVZ_ROOT/$build/python"
    python -c 'import sys, Rorevedazivu as m; sys.exit(0 if m.__file__.startswith(sys.argv[1]) else m.__file__)' \
      "$PYTHONPATH"
    python -m pytest -q -p no:cacheprovider --capture=sys
    ;;
  --tsan)
    build=build/tsan
    cmake --preset tsan >/dev/null
    cmake --build "$build" -j "$jobs" --target core_tests
    TSAN_OPTIONS=halt_on_error=1 "$build/tests/cpp/core/core_tests" --gtest_filter='Published.*:ScratchMemory.*'
    ;;
  *)
    echo "usage: $0 [--sanitize | --tsan]" >&2
    exit 2
    ;;
esac
