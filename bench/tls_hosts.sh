#!/usr/bin/env bash
# The memory the TLS sessions of many hosts take: an index page links HOSTS pages, each on a
# host of its own (127.0.0.2, 127.0.0.3, ..., all loopback, served by one nginx listening on
# every address of the network namespace, which has loopback alone), and quorrel-vask fetches
# them over TLS with --no-check-certificate (the test certificate names 127.0.0.1 alone); then
# the same number of pages, all on 127.0.0.1. Prints the peak memory of each crawl (GNU time),
# the largest of RUNS runs.
#
# Usage: bench/tls_hosts.sh [HOSTS] [RUNS]   (default 400 and 3)
# Environment: QUORREL_VASK and KEEP=1 as for crawl_vs_wget.sh; TLS=1.2 or 1.3 as there.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
hosts=${1:-400}
runs=${2:-3}
if ! [[ $hosts =~ ^[1-9][0-9]*$ ]] || [ "$hosts" -gt 60000 ] || ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [HOSTS (at most 60000)] [RUNS]" >&2
  exit 2
fi

. "$repo/bench/site_server.sh"
bench_install nginx:nginx /usr/bin/time:time
vask=$(bench_find_program quorrel-vask "${QUORREL_VASK:-}")
bench_isolate "$@"

site=$work/site
mkdir -p "$site"
echo "<html><body>page</body></html>" > "$site/p.html"
. "$repo/bench/https_site.sh"
bench_https_prepare
nginx_listen_address=  # every address: 127.0.0.0/8 is all loopback here
bench_serve_site

# The address of host i: 127.0.0.2 onwards.
address_of() { echo "127.0.$((($1 + 1) / 256)).$((($1 + 1) % 256))"; }
index_linking() {
  local many=$1 i
  {
    echo "<html><body>"
    for ((i = 1; i <= hosts; i++)); do
      if [ "$many" = 1 ]; then
        echo "<a href=\"https://$(address_of "$i"):$port/p.html\">$i</a>"
      else
        echo "<a href=\"https://127.0.0.1:$port/p$i.html\">$i</a>"
        [ -e "$site/p$i.html" ] || cp "$site/p.html" "$site/p$i.html"
      fi
    done
    echo "</body></html>"
  } > "$site/index.html"
}

peak_of() {
  local folder=$work/run peak=0 r one
  for ((r = 0; r < runs; r++)); do
    rm -rf "$folder" && mkdir -p "$folder"
    (cd "$folder" && /usr/bin/time -f %M -o "$work/time.txt" "$vask" --https --no-check-certificate \
      --no-pauses -q -d 2 "https://127.0.0.1:$port/index.html" >/dev/null 2>&1) || true
    one=$(cat "$work/time.txt")
    [ "$one" -gt "$peak" ] && peak=$one
  done
  echo "$peak"
}

echo "Pages: $hosts, over TLS ${TLS:-1.2 and 1.3}, nginx on every loopback address of a network namespace; $runs runs each"
index_linking 0
one=$(peak_of)
index_linking 1
many=$(peak_of)
awk -v h="$hosts" -v o="$one" -v m="$many" 'BEGIN {
  printf "one host:  peak RSS %.1f MB\n%d hosts: peak RSS %.1f MB (%.2f times)\n", o / 1024, h, m / 1024, m / o }'
