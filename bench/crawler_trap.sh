#!/usr/bin/env bash
# Crawls a crawler trap with quorrel-vask and prints its peak memory, time and what it left: a
# loopback server (bench/trap_server.py) answers every URL with LINKS unique relative links of
# LINK_BYTES bytes, so without a limit the queues and qr.log grow with every page fetched.
#
# Usage: bench/crawler_trap.sh [quorrel-vask options ...]
#   The options are given to quorrel-vask as they are, before --no-pauses and the trap's start
#   URL: for example `-d 3 --max-urls 20000`, or `-d 3 --max-time 60` for a runner without
#   limits. Without options: -d 3 --max-urls 20000.
# Environment:
#   QUORREL_VASK  the runner to measure (default: the newest of build-bench/, build/)
#   LINKS         links on each page (default 4000)
#   LINK_BYTES    bytes of each link (default 475)
#   KEEP=1        keep the temporary folder (downloads and qr.log) for a look
#
# The trap and the crawl run in a network namespace of their own whose only interface is
# loopback (bench_isolate in site_server.sh). Every page the crawl fetches is stored: at 4,000
# links of 475 bytes a page is 1.9 MB, so a crawl of 20,000 pages writes about 39 GB to the
# temporary folder (TMPDIR), which is removed at the end.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
links=${LINKS:-4000}
link_bytes=${LINK_BYTES:-475}
if ! [[ $links =~ ^[1-9][0-9]*$ ]] || ! [[ $link_bytes =~ ^[0-9]+$ ]] || [ "$link_bytes" -lt 40 ] ||
  [ "$link_bytes" -gt 500 ]; then
  echo "LINKS must be a number, LINK_BYTES a number from 40 to 500 (a tag holds 511 bytes)" >&2
  exit 2
fi
options=("$@")
[ ${#options[@]} -gt 0 ] || options=(-d 3 --max-urls 20000)

. "$repo/bench/site_server.sh"
bench_install /usr/bin/time:time python3:python3 bc:bc
vask=$(bench_find_program quorrel-vask "${QUORREL_VASK:-}")
bench_isolate "$@"

port=18000
while port_in_use "$port"; do port=$((port + 1)); done
mkfifo "$work/ready"
python3 "$repo/bench/trap_server.py" "$port" "$links" "$link_bytes" > "$work/ready" &
trap_pid=$!
trap 'kill "$trap_pid" 2>/dev/null || true; bench_cleanup' EXIT
read -r _ < "$work/ready"

mkdir "$work/run"
started=$(date +%s.%N)
status=0
(cd "$work/run" &&
  /usr/bin/time -v -o "$work/time.txt" "$vask" "${options[@]}" --no-pauses \
    "http://127.0.0.1:$port/" 2> "$work/stderr.txt") || status=$?
ended=$(date +%s.%N)

peak_kb=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/time.txt")
log_bytes=$(stat -c %s "$work/run/qr.log" 2>/dev/null || echo 0)
log_lines=$(wc -l < "$work/run/qr.log" 2>/dev/null || echo 0)
stored=$(find "$work/run" -type f ! -name qr.log -printf '%s\n' | awk '{ s += $1 } END { printf "%.0f", s }')
files=$(find "$work/run" -type f ! -name qr.log | wc -l)
echo "quorrel-vask ${options[*]} --no-pauses (exit status $status)"
echo "trap: $links links of $link_bytes bytes a page"
printf 'wall time:    %.1f s\n' "$(echo "$ended - $started" | bc)"
printf 'peak memory:  %.1f MB\n' "$(echo "$peak_kb / 1024" | bc -l)"
printf 'qr.log:       %s bytes, %s lines\n' "$log_bytes" "$log_lines"
echo "files stored: $files, $stored bytes"
grep -E '^(Done|Stopped):' "$work/stderr.txt" || true
grep -E 'URL limit|Quota of' "$work/run/qr.log" || true
