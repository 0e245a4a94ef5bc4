#!/usr/bin/env bash
# The window during a crawl: runs a crawl of the generated site through the main window
# (window_stall, on Qt's offscreen platform, or on an X server of its own with --xvfb) and with
# the headless runner, in turn, and prints how late a 1 ms timer of the GUI thread came while
# the window crawled, the two wall times and CPU times (user+sys: the window's from its own
# getrusage as the crawl ends, the runner's from GNU time), and the ratios window / runner of
# their medians.
# By default the fixed pauses are left out of both crawls. With --real-pauses both sleep them in
# full, as the window program always does (1 s at the start, 100 ms an entry and 1.2 s more for
# each page source kept), and the table also shows the wall time each crawl took beyond those
# pauses. With --five-at-once the window's menu item "Fetch Without Pauses, Five At Once" is
# ticked before Start, against `quorrel-vask --no-pauses --jobs 5` (not with --real-pauses: the
# item leaves the pauses out).
# With --xvfb the window runs under `xvfb-run -a` (Xvfb and xauth installed when missing): an X
# server started for each run inside the namespace, on its local socket, with Qt's xcb platform.
#
# Usage: bench/window_stall.sh [--real-pauses | --five-at-once] [--xvfb] [PAGES] [RUNS]
#   PAGES  pages of the generated site (default 500, or 20 with --real-pauses), as in
#          crawl_vs_wget.sh
#   RUNS   runs of each (default 3, at least 3), taken A B A B
# Environment: QUORREL_VASK, WINDOW_STALL (the programs; default: the newest builds), KEEP=1,
# WINDOW_WRAP (a command, split at spaces, that runs each window_stall inside the namespace, e.g.
# `perf record -F 997 -g -o /tmp/window.data` or `perf stat -o /tmp/window.stat`; each run
# writes over the last's output).
# As in crawl_vs_wget.sh, nginx, the X server and both crawls run in a network namespace of
# their own with loopback only.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
arguments=("$@")  # as given, for bench_isolate to run the script again with
usage() {
  echo "usage: $0 [--real-pauses | --five-at-once] [--xvfb] [PAGES] [RUNS]" >&2
  exit 2
}
real_pauses=0
five_at_once=0
xvfb=0
while [ $# -gt 0 ]; do
  case $1 in
    --real-pauses) real_pauses=1 ;;
    --five-at-once) five_at_once=1 ;;
    --xvfb) xvfb=1 ;;
    -*) usage ;;
    *) break ;;
  esac
  shift
done
if [ "$real_pauses" = 1 ]; then pages=${1:-20}; else pages=${1:-500}; fi
runs=${2:-3}
if [ $# -gt 2 ] || [ "$real_pauses$five_at_once" = 11 ] || ! [[ $pages =~ ^[1-9][0-9]*$ ]] ||
  ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  usage
fi
if [ "$runs" -lt 3 ]; then
  echo "RUNS must be at least 3: the table shows medians" >&2
  exit 2
fi
if [ "$real_pauses" = 1 ]; then
  stall_options=(--real-pauses)
  vask_options=()
  pauses="slept"
elif [ "$five_at_once" = 1 ]; then
  stall_options=(--five-at-once)
  vask_options=(--no-pauses --jobs 5)
  pauses="left out"
else
  stall_options=()
  vask_options=(--no-pauses)
  pauses="left out"
fi
if [ "$xvfb" = 1 ]; then
  platform=Xvfb
  # -a: the first free display; Qt's xcb platform, whatever the caller's QT_QPA_PLATFORM.
  window_runner=(env -u QT_QPA_PLATFORM xvfb-run -a)
else
  platform=offscreen
  window_runner=(env QT_QPA_PLATFORM=offscreen)
fi
read -r -a window_wrap <<< "${WINDOW_WRAP:-}"

. "$repo/bench/site_server.sh"
bench_install nginx:nginx /usr/bin/time:time
[ "$xvfb" = 0 ] || bench_install xvfb-run:xvfb xauth:xauth
vask=$(bench_find_program quorrel-vask "${QUORREL_VASK:-}")
stall=$(bench_find_program window_stall "${WINDOW_STALL:-}")
bench_isolate "${arguments[@]}"

bench_generate_site "$pages"
bench_serve_site

# Files written by a crawl, less the log and the window's list files.
count_files() {
  find "$1" -type f ! -name qr.log ! -name webpages.ini ! -name extentions.ini | wc -l
}

cmd=("$vask" ${vask_options[@]+"${vask_options[@]}"} -q -d 2 "$url")
: > "$work/window.txt"
: > "$work/headless.txt"
for ((r = 1; r <= runs; r++)); do
  folder=$work/window-run
  rm -rf "$folder" && mkdir -p "$folder"
  if ! line=$(cd "$folder" && "${window_runner[@]}" ${window_wrap[@]+"${window_wrap[@]}"} "$stall" ${stall_options[@]+"${stall_options[@]}"} "$url" 2 2>"$work/window.err"); then
    echo "the window's run $r failed:" >&2
    cat "$work/window.err" >&2
    exit 1
  fi
  echo "$line files=$(count_files "$folder")" >> "$work/window.txt"

  read -r wall cpu peak files < <(bench_timed_run "$work/headless-run" "$work/headless.err")
  echo "wall_s=$wall cpu_s=$cpu peak_kb=$peak files=$files" >> "$work/headless.txt"
  echo "run $r/$runs: window $(tail -1 "$work/window.txt") | headless $(tail -1 "$work/headless.txt")" >&2
done

# The value of key=... on each line of a file.
field() { sed -n "s/.*\\<$1=\\([^ ]*\\).*/\\1/p" "$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }'; }

window_wall=$(field wall_s "$work/window.txt" | median)
headless_wall=$(field wall_s "$work/headless.txt" | median)
window_cpu=$(field cpu_s "$work/window.txt" | median)
window_gui_cpu=$(field gui_cpu_s "$work/window.txt" | median)
headless_cpu=$(field cpu_s "$work/headless.txt" | median)
# Both crawls take the same entries and so ask for the same pauses; the window counts them.
paused=$(field paused_s "$work/window.txt" | median)
beyond() { awk -v w="$1" -v p="$paused" 'BEGIN { if (p > 0) printf "%.3f s (%.2f%%)", w - p, 100 * (w - p) / p; else print "-" }'; }
if [ "$five_at_once" = 1 ]; then
  window_name="window, five at once ($platform)"
  headless_name="quorrel-vask --jobs 5"
else
  window_name="window ($platform)"
  headless_name="headless runner"
fi
echo
echo "Site: $pages pages, $expected files, in a network namespace with loopback only; $runs runs each, alternating; fixed pauses: $([ "$real_pauses" = 1 ] && echo "$pauses, $paused s a crawl" || echo "$pauses")"
echo
echo "| crawl                            | files | wall (median) | beyond the pauses   | user+sys (median) | GUI thread CPU (median) | timer late p99 (worst run) | timer late max (worst run) | ticks late > 16 ms |"
echo "|----------------------------------|-------|---------------|---------------------|-------------------|-------------------------|----------------------------|----------------------------|--------------------|"
printf '| %-32s | %5s | %11.3f s | %19s | %15.3f s | %21.3f s | %23.2f ms | %23.2f ms | %18s |\n' \
  "$window_name" "$(field files "$work/window.txt" | sort -n | head -1)" "$window_wall" \
  "$(beyond "$window_wall")" "$window_cpu" "$window_gui_cpu" \
  "$(field late_p99_ms "$work/window.txt" | sort -g | tail -1)" \
  "$(field late_max_ms "$work/window.txt" | sort -g | tail -1)" \
  "$(field late_over_16ms "$work/window.txt" | sort -n | tail -1)"
printf '| %-32s | %5s | %11.3f s | %19s | %15.3f s | %23s | %26s | %26s | %18s |\n' \
  "$headless_name" "$(field files "$work/headless.txt" | sort -n | head -1)" "$headless_wall" \
  "$(beyond "$headless_wall")" "$headless_cpu" - - - -
echo
echo "Window / runner, medians: wall time $(ratio "$window_wall" "$headless_wall"), user+sys $(ratio "$window_cpu" "$headless_cpu")"
