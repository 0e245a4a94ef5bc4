#!/usr/bin/env bash
# A second run over a copy made before: quorrel-vask --update against wget -N, on Debian's Python
# 3.11 HTML manual served by an nginx of its own. For each program a first run makes the copy in
# a fresh folder and a second run brings it up to date; for each second run the script prints the
# requests nginx logged, how many it answered with 304 and with 200, the wall time, and the files
# the second run changed (their bytes, size or modification time).
#
# Usage: bench/update_vs_wget.sh [DEPTH]
#   DEPTH  quorrel-vask's -d (default 3); wget gets -l DEPTH-1 with -p (the page requisites), as
#          bench/crawl_vs_wget.sh pairs them, so both take the same pages and what they show
# Environment: QUORREL_VASK and KEEP=1 as for crawl_vs_wget.sh.
#
# The pairs measured:
#   quorrel-vask --update, then --update again: the first run, into an empty folder, is a plain
#     copy whose files get the server's Last-Modified times;
#   quorrel-vask without --update, then with it: the files of the first run have the time of the
#     download, which nginx (if_modified_since exact, its default) takes for no match;
#   wget -r, then wget -r -N: wget gives its files the server's times in every run.
# Everything runs inside a network namespace with loopback only (bench_isolate in
# site_server.sh); nginx and wget are installed with apt-get when missing, before it.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
depth=${1:-3}
if ! [[ $depth =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [DEPTH]" >&2
  exit 2
fi

. "$repo/bench/site_server.sh"
bench_install nginx:nginx wget:wget "$python_doc_html/index.html:python3.11-doc"
vask=$(bench_find_program quorrel-vask "${QUORREL_VASK:-}")
bench_isolate "$@"

bench_use_python_doc
access_log=$work/nginx/logs/access.log
nginx_server_lines="access_log $access_log;"
bench_serve_site
start_page="${url}index.html"

# Every file of a copy but qr.log, with its size, modification time and checksum.
snapshot() {
  (cd "$1" && find . -type f ! -name qr.log -printf '%P\t%s\t%T@\n' | sort |
    while IFS=$'\t' read -r name size time; do
      printf '%s\t%s\t%s\t%s\n' "$name" "$size" "$time" "$(md5sum < "$name" | cut -c1-32)"
    done)
}

# Runs the command in the folder with nginx's log emptied first, its output into OUTPUT; sets
# `seconds`.
timed() {
  local folder=$1 output=$2
  shift 2
  : > "$access_log"
  local start end
  start=$(date +%s%N)
  (cd "$folder" && "$@" > "$output" 2>&1) || true
  end=$(date +%s%N)
  seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }')
}

# The first and the second run of one program; prints a row for the second.
pair() {
  local name=$1 first=$2 second=$3 folder
  folder=$work/$(echo "$name" | tr -c 'a-z0-9\n' '-')
  rm -rf "$folder" && mkdir -p "$folder"
  timed "$folder" "$folder.first.out" $first
  local first_seconds=$seconds first_requests
  first_requests=$(wc -l < "$access_log")
  snapshot "$folder" > "$folder.before"
  timed "$folder" "$folder.second.out" $second
  snapshot "$folder" > "$folder.after"
  local requests not_modified ok changed files
  requests=$(wc -l < "$access_log")
  not_modified=$(awk '$9 == 304' "$access_log" | wc -l)
  ok=$(awk '$9 == 200' "$access_log" | wc -l)
  files=$(wc -l < "$folder.after")
  changed=$(comm -13 "$folder.before" "$folder.after" | wc -l)
  printf '%-38s %6s %8s %6s %6s %9s %8s %7s\n' "$name" "$files" "$first_requests" "$requests" \
    "$not_modified" "$ok" "${seconds} s" "$changed"
  echo "  first run ${first_seconds} s" >&2
}

printf 'Python 3.11 manual (%s files served), quorrel-vask -d %s, wget -l %s -p\n' \
  "$expected" "$depth" "$((depth - 1))"
printf '%-38s %6s %8s %6s %6s %9s %8s %7s\n' "second run" files "1st req" "2nd req" 304 200 \
  wall changed
vask_args="$vask --no-pauses -q -d $depth"
wget_args="wget -nv -r -e robots=off -l $((depth - 1)) -p"
pair "quorrel-vask --update, again" "$vask_args --update $start_page" \
  "$vask_args --update $start_page"
pair "quorrel-vask, then --update" "$vask_args $start_page" "$vask_args --update $start_page"
pair "quorrel-vask --update --jobs 5, again" "$vask_args --update --jobs 5 $start_page" \
  "$vask_args --update --jobs 5 $start_page"
pair "wget -r, then -r -N" "$wget_args $start_page" "$wget_args -N $start_page"
