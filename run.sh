#!/usr/bin/env bash
# Installs what is missing, builds Quorrel and starts the window program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "quorrel: no display found (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "The window program needs a graphical desktop; to crawl from a terminal use" >&2
  echo "  build/quorrel-vask --help" >&2
  exit 1
fi
exec build/quorrel "$@"
