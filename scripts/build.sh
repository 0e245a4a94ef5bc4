#!/usr/bin/env bash
# Configures and builds Quorrel in a build folder (default: build).
# Usage: scripts/build.sh [build-folder] [extra cmake arguments ...]
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-build}
shift || true
cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$folder" -j "$(nproc)"
