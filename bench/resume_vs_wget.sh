#!/usr/bin/env bash
# quorrel-vask's -c, -nc and --spider against wget's, on the generated site served by an nginx of
# its own (which honours Range), with a large object and some broken links added. For each
# program a first run makes a copy; then every file of it is cut to half its size and a run with
# -c completes it; then -c runs over the whole copy, -nc runs over it, and --spider walks the
# site. For each run the script prints the requests nginx logged by status (200, 206, 416, 404),
# the body bytes it sent and the files of the copy that differ from the served ones; for
# --spider the broken links each program reported, and whether the two lists agree.
#
# Usage: bench/resume_vs_wget.sh [PAGES]
#   PAGES  pages of the generated site (default 100): an index linking them, each page with an
#          image and a link home (bench_generate_site), and beside them on the index a 4 MiB
#          object (big.zip), two links to pages that are not there and one to an image that is
#          not there
# Environment: QUORREL_VASK and KEEP=1 as for crawl_vs_wget.sh.
#
# quorrel-vask runs with --no-sources (pages stored as received: a page source has CR LF line
# ends, so its file is no copy of the served bytes, and -c asks for it whole) and -d 2, wget with
# -r -l 1 -p and -nH (so both copies mirror the site's paths). Everything runs inside a network
# namespace with loopback only (bench_isolate in site_server.sh); nginx and wget are installed
# with apt-get when missing, before it.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
pages=${1:-100}
if ! [[ $pages =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [PAGES]" >&2
  exit 2
fi

. "$repo/bench/site_server.sh"
bench_install nginx:nginx wget:wget
vask=$(bench_find_program quorrel-vask "${QUORREL_VASK:-}")
bench_isolate "$@"

bench_generate_site "$pages"
head -c $((4 << 20)) /dev/urandom > "$site/big.zip"
sed -i 's|</body></html>|<a href="big.zip">big</a><a href="gone.html">gone</a><a href="lost/page.html">lost</a><img src="missing.gif"></body></html>|' \
  "$site/index.html"
access_log=$work/nginx/logs/access.log
nginx_server_lines="access_log $access_log;"
bench_serve_site
start_page="${url}index.html"

# The files of a copy below its site folder that differ from the served ones, or are missing;
# "-" for no copy.
differing() {
  local copy=$1 count=0 name
  if [ "$copy" = - ]; then
    echo -
    return
  fi
  while IFS= read -r name; do
    cmp -s "$site/$name" "$copy/$name" || count=$((count + 1))
  done < <(cd "$site" && find . -type f -printf '%P\n')
  echo "$count"
}

# Cuts every file of the copy to half its size.
cut_in_half() {
  find "$1" -type f ! -name qr.log ! -name qr.lock -printf '%s %p\n' |
    while read -r size name; do truncate -s $((size / 2)) "$name"; done
}

# Runs the command in the folder with nginx's log emptied first; prints a row.
row() {
  local label=$1 folder=$2 copy=$3
  shift 3
  : > "$access_log"
  local start end seconds
  start=$(date +%s%N)
  (cd "$folder" && "$@" > "$folder.out" 2>&1) || true
  end=$(date +%s%N)
  seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", (e - s) / 1e9 }')
  local requests ok partial whole missing bytes
  requests=$(wc -l < "$access_log")
  ok=$(awk '$9 == 200' "$access_log" | wc -l)
  partial=$(awk '$9 == 206' "$access_log" | wc -l)
  whole=$(awk '$9 == 416' "$access_log" | wc -l)
  missing=$(awk '$9 == 404' "$access_log" | wc -l)
  bytes=$(awk '{ sum += $10 } END { print sum + 0 }' "$access_log")
  printf '%-38s %5s %5s %5s %5s %5s %10s %6s %7s\n' "$label" "$requests" "$ok" "$partial" \
    "$whole" "$missing" "$bytes" "$(differing "$copy")" "${seconds} s"
}

printf 'Generated site of %s pages (%s files, a 4 MiB object among them, and 3 broken links);\n' \
  "$pages" "$((expected + 1))"
printf 'quorrel-vask -d 2 --no-sources against wget -r -l 1 -p -nH. "differ": the files of the\n'
printf 'copy that are missing or differ from the served ones.\n'
printf '%-38s %5s %5s %5s %5s %5s %10s %6s %7s\n' run requests 200 206 416 404 "bytes sent" \
  differ wall
vask_args=("$vask" --no-pauses -q --no-sources -d 2)
wget_args=(wget -nv -r -l 1 -p -nH -e robots=off)
for program in quorrel-vask wget; do
  folder=$work/$program
  mkdir -p "$folder"
  if [ "$program" = wget ]; then
    args=("${wget_args[@]}")
    copy=$folder
  else
    args=("${vask_args[@]}")
    copy=$folder/127.0.0.1
  fi
  row "$program, first copy" "$folder" "$copy" "${args[@]}" "$start_page"
  cut_in_half "$copy"
  row "$program -c, every file cut in half" "$folder" "$copy" "${args[@]}" -c "$start_page"
  row "$program -c, over the whole copy" "$folder" "$copy" "${args[@]}" -c "$start_page"
  row "$program -nc, over the whole copy" "$folder" "$copy" "${args[@]}" -nc "$start_page"
done

# --spider: the broken links each reports, as sorted URLs.
spider=$work/spider
mkdir -p "$spider/quorrel-vask" "$spider/wget"
row "quorrel-vask --spider" "$spider/quorrel-vask" - \
  "$vask" --no-pauses --no-sources -d 2 --spider "$start_page"
row "wget --spider" "$spider/wget" - "${wget_args[@]}" --spider "$start_page"
sed -n 's/^Broken link: \([^ ]*\) .*/\1/p' "$spider/quorrel-vask.out" | sort > "$spider/vask.list"
awk '/^Found [0-9]+ broken link/ { found = 1; next } found && /^http/ { print $1 }' \
  "$spider/wget.out" | sort > "$spider/wget.list"
echo
echo "Broken links reported by quorrel-vask --spider:"
sed -n 's/^\(Broken link: .*\)/  \1/p' "$spider/quorrel-vask.out"
echo "Broken links reported by wget --spider:"
sed 's/^/  /' "$spider/wget.list"
if cmp -s "$spider/vask.list" "$spider/wget.list"; then
  echo "The two lists agree."
else
  echo "The lists differ (< quorrel-vask, > wget):"
  diff "$spider/vask.list" "$spider/wget.list" | grep '^[<>]' | sed 's/^/  /' || true
fi
files=$(find "$spider/quorrel-vask" -type f | sed "s|$spider/quorrel-vask/||" | sort | tr '\n' ' ')
echo "Files left by quorrel-vask --spider: $files"
