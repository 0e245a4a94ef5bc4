#!/usr/bin/env bash
# Installs what is missing, builds Quorrel and runs the whole test suite.
# Usage: ./test.sh [extra cmake arguments ...]   (CI passes -DQUORREL_WERROR=ON)
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh build "$@"
cd build
ctest --output-on-failure -j "$(nproc)" --timeout 600
