#!/usr/bin/env bash
# Builds zarvo and runs every test: the C++ suites built normally; the C++
# suites again, built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, together with the fuzz targets of tests/fuzz,
# each fuzzed for FUZZ_SECONDS (60); then the Python suites against the
# installed package. PYTHON (default .venv/bin/python, which
# scripts/setup.sh makes) is the interpreter the package is installed for.
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-.venv/bin/python}
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
GENERATOR=()
if command -v ninja >/dev/null 2>&1; then GENERATOR=(-G Ninja); fi

for tool in "$PYTHON" clang-19 clang++-19; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "Error: $tool not found: run scripts/setup.sh first (or set PYTHON to an interpreter)" >&2
        exit 1
    fi
done

echo "== C++ tests"
# The release build also makes the binding probe that the Python tests load.
cmake -S . -B build/release "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE=Release -DZARVO_BUILD_PYTHON=OFF \
    -DZARVO_BUILD_PROBE=ON -DPython3_EXECUTABLE="$("$PYTHON" -c 'import sys; print(sys.executable)')" >/dev/null
cmake --build build/release -j "$JOBS"
ctest --test-dir build/release -j "$JOBS" --output-on-failure

echo "== C++ tests and fuzz targets (${FUZZ_SECONDS} s each) under ASan and UBSan"
cmake -S . -B build/sanitize-clang "${GENERATOR[@]}" -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
    -DCMAKE_BUILD_TYPE=Debug -DZARVO_SANITIZE=ON -DZARVO_FUZZ=ON -DZARVO_FUZZ_SECONDS="$FUZZ_SECONDS" \
    -DZARVO_BUILD_PYTHON=OFF >/dev/null
cmake --build build/sanitize-clang -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize-clang -j "$JOBS" --output-on-failure

echo "== Python tests"
CMAKE_BUILD_PARALLEL_LEVEL=$JOBS "$PYTHON" -m pip install -q --root-user-action=ignore --no-build-isolation .
ZARVO_PROBE_BUILD=build/release "$PYTHON" -m pytest -q tests/python
