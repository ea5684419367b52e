#!/usr/bin/env bash
# Installs what building and testing zarvo needs on a fresh Debian machine:
# the compilers, CMake and C++ libraries from Debian's archive, and the Python
# packages of the build and the tests into a virtualenv, .venv (distribution
# Pythons refuse pip installs of their own). PYTHON=/path/to/python installs
# the Python packages for that interpreter instead.
# Safe to run again: packages already present are left as they are.
set -euo pipefail
VENV="$(cd "$(dirname "$0")/.." && pwd)/.venv"

DEBIAN_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    python3 python3-dev python3-venv
    libyaml-dev rapidjson-dev libtsl-ordered-map-dev libre2-dev
    libpolyclipping-dev libtomlplusplus-dev libcli11-dev libgtest-dev libgmock-dev
    # clang with libFuzzer: the sanitizer build and the fuzz targets
    clang-19 libclang-rt-19-dev
)
PYTHON_PACKAGES=(
    "scikit-build-core>=0.10" pytest pyyaml numpy "klayout>=0.29"
)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi

missing=()
for pkg in "${DEBIAN_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

if [ -z "${PYTHON:-}" ]; then
    [ -x "$VENV/bin/python" ] || python3 -m venv "$VENV"
    PYTHON="$VENV/bin/python"
fi
"$PYTHON" -m pip install -q --root-user-action=ignore "${PYTHON_PACKAGES[@]}"
