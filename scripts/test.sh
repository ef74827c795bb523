#!/usr/bin/env bash
# Runs every test: the C++ unit tests through CTest, then the Python tests.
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

case "${1:-}" in
  "")
    cmake -S . -B build/cpp -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
    cmake --build build/cpp -j "$jobs"
    ctest --test-dir build/cpp --output-on-failure -j "$jobs"

    bash scripts/install-module.sh
    python -m pytest -q
    ;;
  --sanitize)
    build=build/sanitize
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DRVZ_BUILD_MODULE=ON \
      -DRVZ_SANITIZE="address;undefined" -DPython_EXECUTABLE="$(command -v python)" \
      -Dpybind11_DIR="$(python -m pybind11 --cmakedir)" >/dev/null
    cmake --build "$build" -j "$jobs"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 ctest --test-dir "$build" --output-on-failure -j "$jobs"

    # The interpreter is not instrumented, so the sanitizer runtime has to be
    # loaded before it, and the C++ runtime with it: the runtime looks up the
    # exception machinery it wraps when it starts. The interpreter keeps memory
    # until exit by design, so leaks are not reported here. pytest captures
    # Python's streams only, so that a report reaches the log even when it ends
    # the interpreter.
    cmake --install "$build" --prefix "$build/python" >/dev/null
    compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
    export LD_PRELOAD="$("$compiler" -print-file-name=libasan.so) $("$compiler" -print-file-name=libstdc++.so)"
    export ASAN_OPTIONS=detect_leaks=0:halt_on_error=1
    export PYTHONPATH="$RVZ_ROOT/$build/python"
    python -c 'import sys, Rorevedazivu as m; sys.exit(0 if m.__file__.startswith(sys.argv[1]) else m.__file__)' \
      "$PYTHONPATH"
    python -m pytest -q -p no:cacheprovider --capture=sys
    ;;
  --tsan)
    build=build/tsan
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
      -DRVZ_SANITIZE=thread >/dev/null
    cmake --build "$build" -j "$jobs" --target core_tests
    TSAN_OPTIONS=halt_on_error=1 "$build/tests/cpp/core/core_tests" --gtest_filter='Published.*'
    ;;
  *)
    echo "usage: $0 [--sanitize | --tsan]" >&2
    exit 2
    ;;
esac
