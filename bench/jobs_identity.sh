#!/usr/bin/env bash
# Crawls one site with quorrel-vask twice, with one job and with --jobs N, each in a fresh folder,
# and compares what the two runs stored: every file byte for byte, and qr.log line by line
# with the time stamps (the first 24 characters of a line) left out.
#
# Usage: bench/jobs_identity.sh [SITE] [JOBS] [DEPTH]
#   SITE   what is crawled (default 500):
#          PAGES        the generated site of PAGES pages (bench/site_server.sh)
#          tree:PAGES   the generated site of PAGES pages in sections, three levels deep
#          python-doc   Debian's Python 3.11 HTML manual (/usr/share/doc/python3.11/html,
#                       installed with python3.11-doc when missing)
#          cmake-doc    Debian's cmake-doc HTML manual
#          jsoncpp-doc  Debian's jsoncpp manual made by Doxygen (/usr/share/doc/libjsoncpp-doc,
#                       installed with libjsoncpp-doc when missing), whose menu a script builds:
#                       with EXTRA="--offline-copy --render" its pages are rendered
#   JOBS   the jobs of the second run (default 5)
#   DEPTH  the depth of both runs (default 3)
# Environment: QUORREL_VASK, KEEP=1 and HTTPS=1 as for crawl_vs_wget.sh; EXTRA adds options to
# both runs (say "--no-images"). Exit status 0 when the runs stored the same, 1 when not.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
site_kind=${1:-500}
jobs=${2:-5}
depth=${3:-3}
if ! [[ $site_kind =~ ^([1-9][0-9]*|tree:[1-9][0-9]*|python-doc|cmake-doc|jsoncpp-doc)$ ]] ||
  ! [[ $jobs =~ ^[0-9]+$ ]] || ! [[ $depth =~ ^[0-9]+$ ]]; then
  echo "usage: $0 [PAGES|tree:PAGES|python-doc|cmake-doc|jsoncpp-doc] [JOBS] [DEPTH]" >&2
  exit 2
fi

. "$repo/bench/site_server.sh"
needs=(nginx:nginx)
[ "$site_kind" = cmake-doc ] && needs+=("$cmake_doc_html/index.html:cmake-doc")
[ "$site_kind" = python-doc ] && needs+=("$python_doc_html/index.html:python3.11-doc")
[ "$site_kind" = jsoncpp-doc ] && needs+=("$jsoncpp_doc_html/index.html:libjsoncpp-doc")
bench_install "${needs[@]}"
vask=$(bench_find_program quorrel-vask "${QUORREL_VASK:-}")
bench_isolate "$@"

case $site_kind in
  cmake-doc) bench_use_cmake_doc ;;
  python-doc) bench_use_python_doc ;;
  jsoncpp-doc) site=$jsoncpp_doc_html ;;
  tree:*) bench_generate_tree_site "${site_kind#tree:}" ;;
  *) bench_generate_site "$site_kind" ;;
esac
tls_args=()
if [ "${HTTPS:-0}" = 1 ]; then
  . "$repo/bench/https_site.sh"
  bench_https_prepare
  tls_args=(--https --ca-certificate="$ca_file")
fi
bench_serve_site
[ "${HTTPS:-0}" = 1 ] && bench_https_url

run() {
  local folder=$1
  shift
  rm -rf "$folder" && mkdir -p "$folder"
  local start end
  start=$(date +%s%N)
  (cd "$folder" && "$vask" "${tls_args[@]}" --no-pauses -q -d "$depth" ${EXTRA:-} "$@" "$url") || true
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }'
}

one=$(run "$work/one")
many=$(run "$work/many" --jobs "$jobs")
files=$(find "$work/one" -type f ! -path "$work/one/qr.log" | wc -l)
lines=$(wc -l < "$work/one/qr.log")
same=1
if ! diff -r -q -x qr.log "$work/one" "$work/many" > "$work/files.diff"; then
  same=0
  echo "The files differ:" && head -20 "$work/files.diff"
fi
if ! diff <(cut -c25- "$work/one/qr.log") <(cut -c25- "$work/many/qr.log") > "$work/log.diff"; then
  same=0
  echo "qr.log differs:" && head -20 "$work/log.diff"
fi
echo "Site: $site_kind, depth $depth, $files files, $lines lines of qr.log; one job ${one} s, $jobs jobs ${many} s"
if [ "$same" = 1 ]; then
  echo "Identical: every file byte for byte, and qr.log without its time stamps"
  exit 0
fi
KEEP=1
exit 1
