#!/usr/bin/env bash
# Installs the Debian packages that Quorrel needs, and only those missing.
# Usage: scripts/install-deps.sh [--test] [package ...]
#   without --test: what building and running need (./run.sh)
#   --test:         that and what the tests, benchmarks and fuzzing need as well (./test.sh)
#   packages named after the options are installed as well
set -euo pipefail

# Building and running: the compiler and CMake, Qt 6 Widgets (with its platform plugins),
# OpenSSL 3 for TLS and the web archive's digests, zlib for the archive's gzip members, libidn2
# for international host names, libpsl with Debian's Public Suffix List for the cookies' domains,
# the JSON library the page scripts' renderer speaks the DevTools protocol with, the font the
# window lays itself out in, and Chromium, which --render and "Run Page Scripts" run the pages in
# (the build needs none; without it the copy is made as received).
build_packages=(
  build-essential cmake g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libssl-dev zlib1g-dev libidn2-dev nlohmann-json3-dev
  libpsl-dev publicsuffix
  fonts-dejavu-core
  chromium
)

# Testing: GoogleTest and Google Benchmark, an X server for screenshots, the tools the install
# test calls (lintian judges the Debian package it builds), clang with its sanitizer and fuzzer
# runtimes, clang-format for the format check, Python for the include check and pmccabe for the
# complexity check.
test_packages=(
  googletest libgtest-dev libbenchmark-dev
  xvfb xauth
  desktop-file-utils man-db file lintian
  clang-14 libclang-rt-14-dev clang-format-14
  python3 pmccabe
)

packages=("${build_packages[@]}")
if [ "${1:-}" = "--test" ]; then
  shift
  packages+=("${test_packages[@]}")
fi
packages+=("$@")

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
