#!/usr/bin/env bash
# Installs what building and testing need, builds Quorrel and runs the whole test suite.
# Usage: ./test.sh [extra cmake arguments ...]   (CI passes -DQUORREL_WERROR=ON)
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh --test
scripts/build.sh build -DQUORREL_BUILD_TESTS=ON "$@"
cd build
ctest --output-on-failure -j "$(nproc)" --timeout 600
