#!/usr/bin/env bash
# How soon quorrel-vask ends after a stop while retrievals are in flight: the generated site is
# served with its pages slow (nginx's limit_rate: each takes some seconds, and every job is busy
# with one), quorrel-vask crawls it, and is stopped either by SIGINT (Ctrl-C) after a second and
# a half or by --max-time 2. Prints, for one job and for --jobs N, the time from the SIGINT to
# the end of the process, and the time the --max-time run took beyond its 2 s, each the median
# and the largest of RUNS runs.
#
# Usage: bench/stop_latency.sh [JOBS] [RUNS]   (default 5 and 7)
# Environment: QUORREL_VASK and KEEP=1 as for crawl_vs_wget.sh.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
jobs=${1:-5}
runs=${2:-7}
if ! [[ $jobs =~ ^([2-9]|1[0-6])$ ]] || ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [JOBS] [RUNS]" >&2
  exit 2
fi

. "$repo/bench/site_server.sh"
bench_install nginx:nginx
vask=$(bench_find_program quorrel-vask "${QUORREL_VASK:-}")
bench_isolate "$@"

bench_generate_site 200
nginx_server_lines="location ~ ^/p { limit_rate 1k; }"
bench_serve_site

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# One run stopped by SIGINT after 1.5 s; prints the milliseconds from the signal to the end.
stopped_by_signal() {
  local folder=$work/run
  rm -rf "$folder" && mkdir -p "$folder"
  (cd "$folder" && exec "$vask" --no-pauses -q -d 2 "$@" "$url") &
  local pid=$!
  sleep 1.5
  local signalled
  signalled=$(now_ms)
  kill -INT "$pid"
  wait "$pid" || true
  echo $(($(now_ms) - signalled))
}

# One run with --max-time 2; prints the milliseconds it took beyond the 2 s.
stopped_by_time() {
  local folder=$work/run
  rm -rf "$folder" && mkdir -p "$folder"
  local started
  started=$(now_ms)
  (cd "$folder" && "$vask" --no-pauses -q -d 2 --max-time 2 "$@" "$url") || true
  echo $(($(now_ms) - started - 2000))
}

summary() { sort -n | awk '{ v[NR] = $1 } END { printf "median %d ms, largest %d ms", v[int((NR + 1) / 2)], v[NR] }'; }

echo "Site: 200 pages served at 1 KB/s each after a quick index, on 127.0.0.1 in a network namespace with loopback only; $runs runs each"
for variant in 1 "$jobs"; do
  extra=()
  [ "$variant" != 1 ] && extra=(--jobs "$variant")
  signal=$(for ((r = 0; r < runs; r++)); do stopped_by_signal "${extra[@]}"; done | summary)
  limit=$(for ((r = 0; r < runs; r++)); do stopped_by_time "${extra[@]}"; done | summary)
  echo "quorrel-vask ${extra[*]:-(one job)}: SIGINT to exit $signal; --max-time 2 beyond its 2 s $limit"
done
