#!/usr/bin/env bash
# Installs what building and testing zarvo needs on a fresh Debian machine.
# Safe to run again: packages already present are left as they are.
set -euo pipefail

DEBIAN_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    libyaml-dev rapidjson-dev libtsl-ordered-map-dev libre2-dev
    libpolyclipping-dev libtomlplusplus-dev libcli11-dev libgtest-dev libgmock-dev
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

PYTHON=${PYTHON:-python3}
"$PYTHON" -m pip install -q --root-user-action=ignore "${PYTHON_PACKAGES[@]}"
