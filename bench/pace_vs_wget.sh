#!/usr/bin/env bash
# --wait, --random-wait and --limit-rate of quorrel-vask side by side with GNU Wget's, on a site
# served on loopback by bench/pace_server.py, which writes down when each request came and when
# its answer had gone. Prints two tables:
#   the wait: for each program, the requests the server saw, the wall time, and the gaps between
#     one answer's end and the next request (mean, least, most), as the server saw them;
#   the rate: for each program, the body bytes fetched, the wall time and the bytes a second,
#     with their ratio to the rate asked for: one object alone, and four objects of a page (with
#     quorrel-vask --jobs 4 as well, whose jobs share the one limit).
#
# Usage: bench/pace_vs_wget.sh [PAGES] [WAIT] [RATE] [LARGE_KIB]
#   PAGES      pages of the generated site for the wait (default 10; the index, the pages and an
#              image each: quorrel-vask -d 2 against wget -r -l 2)
#   WAIT       the --wait in seconds (default 0.5)
#   RATE       the --limit-rate, as both programs read it (default 200k)
#   LARGE_KIB  the bytes of the object for the rate, in KiB (default 2048); the page's four
#              objects have a quarter of it each
# Environment: QUORREL_VASK and KEEP=1 as for crawl_vs_wget.sh.
#
# quorrel-vask runs with --no-pauses, so that its own fixed pauses (1 s at the start, 100 ms an
# entry) do not stand among the waits measured; wget with -e robots=off, so that it asks for no
# robots.txt the plain crawl does not ask for either. Everything runs inside a network namespace
# with loopback only (bench_isolate in site_server.sh); wget is installed with apt-get when it is
# missing, before that.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
pages=${1:-10}
wait_s=${2:-0.5}
rate=${3:-200k}
large_kib=${4:-2048}
if ! [[ $pages =~ ^[1-9][0-9]*$ && $wait_s =~ ^[0-9]*\.?[0-9]+$ && $rate =~ ^[0-9]+[kKmM]?$ &&
  $large_kib =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [PAGES] [WAIT] [RATE] [LARGE_KIB]" >&2
  exit 2
fi

. "$repo/bench/site_server.sh"
bench_install wget:wget python3:python3
vask=$(bench_find_program quorrel-vask "${QUORREL_VASK:-}")
bench_isolate "$@"

# The rate in bytes a second, as both programs read it: K and M are 1024 and 1048576.
rate_bytes=$(awk -v r="$rate" 'BEGIN { n = r + 0; u = substr(r, length(r));
  if (u == "k" || u == "K") n *= 1024; if (u == "m" || u == "M") n *= 1048576; print n }')

# The sites: the generated one for the wait, and for the rate one object and a page of four.
bench_generate_site "$pages"
wait_site=$site
rate_site=$work/rate
mkdir -p "$rate_site/four"
head -c "$((large_kib * 1024))" /dev/urandom > "$rate_site/big.zip"
{
  echo "<html><body>"
  for i in 1 2 3 4; do
    head -c "$((large_kib * 256))" /dev/urandom > "$rate_site/four/q$i.zip"
    echo "<a href=\"q$i.zip\">part $i</a>"
  done
  echo "</body></html>"
} > "$rate_site/four/index.html"

server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
trap 'stop_server; bench_cleanup' EXIT

# Serves FOLDER on a free port with its request log in $log; sets `url`.
serve() {
  local folder=$1 candidate
  log=$work/requests.log
  for _ in $(seq 20); do
    candidate=$((20000 + RANDOM % 40000))
    port_in_use "$candidate" && continue
    coproc SERVER { exec python3 "$repo/bench/pace_server.py" "$candidate" "$folder" "$log"; }
    server_pid=$SERVER_PID
    local ready=
    read -r -t 10 ready <&"${SERVER[0]}" || true
    if [ "$ready" = ready ]; then
      url="http://127.0.0.1:$candidate/"
      return 0
    fi
    stop_server
  done
  echo "could not start bench/pace_server.py" >&2
  return 1
}

# Runs the command in a fresh folder with the request log emptied first; sets `seconds`.
run() {
  local folder=$work/run
  rm -rf "$folder" && mkdir -p "$folder"
  : > "$log"
  local start end
  start=$(date +%s%N)
  (cd "$folder" && "$@" > "$work/run.out" 2>&1) || true
  end=$(date +%s%N)
  seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", (e - s) / 1e9 }')
}

# One row of the wait table from the request log.
wait_row() {
  local name=$1
  sort -g "$log" | awk -v name="$name" -v secs="$seconds" '
    { arrived[NR] = $1; gone[NR] = $2 }
    END {
      least = -1; most = 0; sum = 0
      for (i = 2; i <= NR; i++) {
        gap = arrived[i] - gone[i - 1]
        sum += gap
        if (least < 0 || gap < least) least = gap
        if (gap > most) most = gap
      }
      n = NR > 1 ? NR - 1 : 1
      printf "%-46s %8d %9s %9.3f %9.3f %9.3f\n", name, NR, secs " s", sum / n, least, most
    }'
}

# One row of the rate table from the request log.
rate_row() {
  local name=$1
  awk -v name="$name" -v secs="$seconds" -v rate="$rate_bytes" '
    { bytes += $5 }
    END { printf "%-46s %10d %9s %12.0f %7.3f\n", name, bytes, secs " s", bytes / secs,
          bytes / secs / rate }' "$log"
}

serve "$wait_site"
echo
echo "The wait: --wait $wait_s on the generated site of $pages pages ($expected files), served by"
echo "bench/pace_server.py on 127.0.0.1, in a network namespace with loopback only. Gaps: from"
echo "the end of one answer to the next request, in seconds, as the server saw them."
printf '%-46s %8s %9s %9s %9s %9s\n' program requests wall "mean gap" least most
run "$vask" -q --no-pauses -d 2 --wait "$wait_s" "${url}index.html"
wait_row "quorrel-vask -d 2 --wait $wait_s"
run "$vask" -q --no-pauses -d 2 --wait "$wait_s" --jobs 5 "${url}index.html"
wait_row "quorrel-vask -d 2 --wait $wait_s --jobs 5"
run "$vask" -q --no-pauses -d 2 --wait "$wait_s" --random-wait "${url}index.html"
wait_row "quorrel-vask -d 2 --wait $wait_s --random-wait"
run wget -q -r -l 2 -e robots=off --wait "$wait_s" "${url}index.html"
wait_row "wget -r -l 2 --wait $wait_s"
run wget -q -r -l 2 -e robots=off --wait "$wait_s" --random-wait "${url}index.html"
wait_row "wget -r -l 2 --wait $wait_s --random-wait"
stop_server

serve "$rate_site"
echo
echo "The rate: --limit-rate $rate ($rate_bytes bytes a second), one object of $large_kib KiB and a"
echo "page of four objects of a quarter of it each."
printf '%-46s %10s %9s %12s %7s\n' program bytes wall "bytes/s" ratio
run "$vask" -q --no-pauses -d 1 --limit-rate "$rate" "${url}big.zip"
rate_row "quorrel-vask --limit-rate $rate (one object)"
run wget -q --limit-rate "$rate" "${url}big.zip"
rate_row "wget --limit-rate $rate (one object)"
run "$vask" -q --no-pauses -d 1 --ext .zip --limit-rate "$rate" "${url}four/index.html"
rate_row "quorrel-vask --limit-rate $rate (four objects)"
run "$vask" -q --no-pauses -d 1 --ext .zip --limit-rate "$rate" --jobs 4 "${url}four/index.html"
rate_row "quorrel-vask --limit-rate $rate --jobs 4"
run wget -q -r -l 1 -e robots=off --limit-rate "$rate" "${url}four/index.html"
rate_row "wget -r -l 1 --limit-rate $rate (four objects)"
