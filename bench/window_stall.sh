#!/usr/bin/env bash
# The window during a crawl: runs a crawl of the generated site through the main window
# (window_stall, on Qt's offscreen platform) and with the headless runner, in turn, and prints
# how late a 1 ms timer of the GUI thread came while the window crawled, and the two wall times.
# By default the fixed pauses are left out of both crawls. With --real-pauses both sleep them in
# full, as the window program always does (1 s at the start, 100 ms an entry and 1.2 s more for
# each page source kept), and the table also shows the wall time each crawl took beyond those
# pauses.
#
# Usage: bench/window_stall.sh [--real-pauses] [PAGES] [RUNS]
#   PAGES  pages of the generated site (default 500, or 20 with --real-pauses), as in
#          crawl_vs_wget.sh
#   RUNS   runs of each (default 3), taken A B A B
# Environment: QUORREL_VASK, WINDOW_STALL (the programs; default: the newest builds), KEEP=1.
# As in crawl_vs_wget.sh, nginx and both crawls run in a network namespace of their own with
# loopback only.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
arguments=("$@")  # as given, for bench_isolate to run the script again with
real_pauses=0
if [ "${1:-}" = --real-pauses ]; then
  real_pauses=1
  shift
fi
if [ "$real_pauses" = 1 ]; then pages=${1:-20}; else pages=${1:-500}; fi
runs=${2:-3}
if ! [[ $pages =~ ^[1-9][0-9]*$ ]] || ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [--real-pauses] [PAGES] [RUNS]" >&2
  exit 2
fi
if [ "$real_pauses" = 1 ]; then
  stall_options=(--real-pauses)
  vask_options=()
else
  stall_options=()
  vask_options=(--no-pauses)
fi

. "$repo/bench/site_server.sh"
bench_install nginx:nginx
vask=$(bench_find_program quorrel-vask "${QUORREL_VASK:-}")
stall=$(bench_find_program window_stall "${WINDOW_STALL:-}")
bench_isolate "${arguments[@]}"

bench_generate_site "$pages"
bench_serve_site

# Files written by a crawl, less the log and the window's list files.
count_files() {
  find "$1" -type f ! -name qr.log ! -name webpages.ini ! -name extentions.ini | wc -l
}

: > "$work/window.txt"
: > "$work/headless.txt"
for ((r = 1; r <= runs; r++)); do
  folder=$work/window-run
  rm -rf "$folder" && mkdir -p "$folder"
  line=$(cd "$folder" && QT_QPA_PLATFORM=offscreen "$stall" ${stall_options[@]+"${stall_options[@]}"} "$url" 2 2>"$work/window.err")
  echo "$line files=$(count_files "$folder")" >> "$work/window.txt"

  folder=$work/headless-run
  rm -rf "$folder" && mkdir -p "$folder"
  start=$(date +%s%N)
  # The exit status counts failed retrievals, not a failed bench: only a usage error stops it.
  (cd "$folder" && "$vask" ${vask_options[@]+"${vask_options[@]}"} -q -d 2 "$url") ||
    [ $? -ne 2 ]
  end=$(date +%s%N)
  echo "wall_s=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }') files=$(count_files "$folder")" >> "$work/headless.txt"
  echo "run $r/$runs: window $(tail -1 "$work/window.txt") | headless $(tail -1 "$work/headless.txt")" >&2
done

# The value of key=... on each line of a file.
field() { sed -n "s/.*\\<$1=\\([^ ]*\\).*/\\1/p" "$2"; }

window_wall=$(field wall_s "$work/window.txt" | median)
headless_wall=$(field wall_s "$work/headless.txt" | median)
# Both crawls take the same entries and so ask for the same pauses; the window counts them.
paused=$(field paused_s "$work/window.txt" | median)
beyond() { awk -v w="$1" -v p="$paused" 'BEGIN { if (p > 0) printf "%.3f s (%.2f%%)", w - p, 100 * (w - p) / p; else print "-" }'; }
echo
echo "Site: $pages pages, $expected files, in a network namespace with loopback only; $runs runs each, alternating; fixed pauses: $([ "$real_pauses" = 1 ] && echo "slept, $paused s a crawl" || echo "left out")"
echo
echo "| crawl              | files | wall (median) | beyond the pauses   | timer late p99 (worst run) | timer late max (worst run) | ticks late > 16 ms |"
echo "|--------------------|-------|---------------|---------------------|----------------------------|----------------------------|--------------------|"
printf '| window (offscreen) | %5s | %11.3f s | %19s | %23.2f ms | %23.2f ms | %18s |\n' \
  "$(field files "$work/window.txt" | sort -n | head -1)" "$window_wall" "$(beyond "$window_wall")" \
  "$(field late_p99_ms "$work/window.txt" | sort -g | tail -1)" \
  "$(field late_max_ms "$work/window.txt" | sort -g | tail -1)" \
  "$(field late_over_16ms "$work/window.txt" | sort -n | tail -1)"
printf '| headless runner    | %5s | %11.3f s | %19s | %26s | %26s | %18s |\n' \
  "$(field files "$work/headless.txt" | sort -n | head -1)" "$headless_wall" "$(beyond "$headless_wall")" - - -
echo
echo "Wall time window / headless: $(awk -v w="$window_wall" -v h="$headless_wall" 'BEGIN { printf "%.3f", w / h }')"
