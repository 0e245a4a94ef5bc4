#!/usr/bin/env bash
# Makes an offline copy of a small site on a local nginx with quorrel-vask's web archive,
# `quorrel-vask --offline-copy --no-pauses -q -d DEPTH --warc-file quorrel --warc-cdx`, and for
# comparison GNU Wget's of the same site, `wget -q -r -l DEPTH -p -k -E --warc-file=wget`, and
# checks each archive with warcio (bench/warc_check.mjs): every record parsed by warcio, every
# block and payload digest, every payload of a 200 byte for byte against the site's file, and
# quorrel-vask's CDXJ index against warcio's own indexer.
#
# Usage: bench/warc_check.sh [SITE]
#   SITE   fixture  the hand-made site of tests/offline_site, with its redirects (the default)
#          PAGES    a generated site of PAGES pages, each with an image
# Environment:
#   WARCIO_DIR    the warcio package's folder: node_modules/warcio of `npm install warcio`, made
#                 in a folder of its own outside the repository (default: ./node_modules/warcio,
#                 then $HOME/node_modules/warcio, then npm's global folder)
#   QUORREL_VASK  the runner (default: the newest of build-bench/, build/)
#   DEPTH         quorrel-vask -d and wget -l (default 25)
#   JOBS          quorrel-vask's --jobs (default 1)
#   PEERS         "wget" (the default) or "" for quorrel-vask's archive alone
#   KEEP=1        keep the temporary folder: the copies and their archives
#
# Without node or warcio the script says how to install them and ends with status 0: the check
# is skipped, not failed. What the site needs (nginx, wget) is installed with apt-get when it is
# missing; then everything runs in a network namespace with loopback only (bench_isolate in
# bench/site_server.sh). Exit status 1 when a check of quorrel-vask's archive fails.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
site_kind=${1:-fixture}
depth=${DEPTH:-25}
peers=${PEERS-wget}
if ! [[ $site_kind =~ ^(fixture|[1-9][0-9]*)$ ]] || ! [[ $depth =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [fixture|PAGES]" >&2
  exit 2
fi

find_warcio() {
  local candidate
  for candidate in "${WARCIO_DIR:-}" "$PWD/node_modules/warcio" "$HOME/node_modules/warcio" \
    "$(npm root -g 2>/dev/null)/warcio"; do
    if [ -n "$candidate" ] && [ -f "$candidate/dist/index.js" ]; then
      echo "$(cd "$candidate" && pwd)"
      return 0
    fi
  done
  return 1
}
if ! command -v node >/dev/null 2>&1 || ! warcio=$(find_warcio); then
  echo "warcio is not installed, so the archive is not checked. Install it outside the" \
    "repository, e.g. (mkdir -p ~/warcio && cd ~/warcio && npm install warcio), and run" \
    "again with WARCIO_DIR=~/warcio/node_modules/warcio" >&2
  exit 0
fi

. "$repo/bench/site_server.sh"
needs=(nginx:nginx)
[ -n "$peers" ] && needs+=(wget:wget)
bench_install "${needs[@]}"
vask=$(bench_find_program quorrel-vask "${QUORREL_VASK:-}")
bench_isolate "$@"

nginx_server_lines=
if [ "$site_kind" = fixture ]; then
  # The fixture's pages name the port they are served on: one is chosen before they are made.
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 40000))
    port_in_use "$port" || break
  done
  bench_fixture_site "$port"
  if ! bench_start_nginx "$port"; then
    echo "nginx did not start; see $work/nginx/logs" >&2
    KEEP=1
    exit 1
  fi
  url="http://127.0.0.1:$port/"
else
  bench_generate_site "$site_kind"
  bench_serve_site
fi
origin=${url%/}

status=0
for program in quorrel $peers; do
  folder=$work/$program
  mkdir -p "$folder"
  start=$(date +%s%N)
  case $program in
    quorrel) (cd "$folder" && "$vask" --offline-copy --no-pauses -q -d "$depth" \
      --jobs "${JOBS:-1}" --warc-file quorrel --warc-cdx "$url") || true ;;
    wget) (cd "$folder" && wget -q -r -l "$depth" -p -k -E --warc-file=wget "$url") || true ;;
  esac
  seconds=$(awk -v s="$start" -v e="$(date +%s%N)" 'BEGIN { printf "%.2f", (e - s) / 1e9 }')
  archive=$folder/$program.warc.gz
  echo "== $program ($seconds s): $(stat -c %s "$archive") bytes, $archive" >&2
  extra=()
  [ "$program" = quorrel ] && extra=(--cdxj "$folder/quorrel.cdxj")
  if ! node "$repo/bench/warc_check.mjs" "$warcio" "$archive" "${extra[@]}" \
    --site "$site" "$origin"; then
    [ "$program" = quorrel ] && status=1
  fi
done
exit $status
