#!/usr/bin/env bash
# Builds zarvo and runs every test: the C++ suites once normally and once
# under AddressSanitizer and UndefinedBehaviorSanitizer, then the Python
# suites against the installed package.
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-python3}
JOBS=${JOBS:-$(nproc)}
GENERATOR=()
if command -v ninja >/dev/null 2>&1; then GENERATOR=(-G Ninja); fi

echo "== C++ tests"
cmake -S . -B build/release "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE=Release -DZARVO_BUILD_PYTHON=OFF >/dev/null
cmake --build build/release -j "$JOBS"
ctest --test-dir build/release -j "$JOBS" --output-on-failure

echo "== C++ tests under ASan and UBSan"
cmake -S . -B build/sanitize "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE=Debug -DZARVO_SANITIZE=ON \
    -DZARVO_BUILD_PYTHON=OFF >/dev/null
cmake --build build/sanitize -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize -j "$JOBS" --output-on-failure

echo "== Python tests"
CMAKE_BUILD_PARALLEL_LEVEL=$JOBS "$PYTHON" -m pip install -q --root-user-action=ignore --no-build-isolation .
"$PYTHON" -m pytest -q tests/python
