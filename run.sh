#!/usr/bin/env bash
# Installs what building and running need, builds Quorrel in the checkout and starts the window
# program in the directory this was called from, where it keeps its lists, its log and every
# download.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build -DQUORREL_BUILD_TESTS=OFF
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "quorrel: no display found (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "The window program needs a graphical desktop; to crawl from a terminal use" >&2
  echo "  $root/build/quorrel-vask --help" >&2
  exit 1
fi
exec "$root/build/quorrel" "$@"
