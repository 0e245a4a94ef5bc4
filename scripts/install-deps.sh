#!/usr/bin/env bash
# Installs the Debian packages that building and testing Quorrel need, and only those missing.
# Usage: scripts/install-deps.sh [package ...]   (extra packages are installed as well)
set -euo pipefail

packages=(
  build-essential cmake g++ pkg-config libssl-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  googletest libgtest-dev libbenchmark-dev
  xvfb xauth
  desktop-file-utils man-db file fonts-dejavu-core
  clang-14 libclang-rt-14-dev
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "error: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
