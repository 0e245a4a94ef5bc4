#!/usr/bin/env bash
# What a web archive costs: the same crawl of a site on a local nginx without and with
# `--warc-file arc --warc-cdx`, by quorrel-vask and by GNU Wget (`--warc-file=arc`), run in turn,
# and the median wall time, user+sys time and peak memory of each, with the archive's size.
#
# Usage: bench/warc_cost.sh [SITE] [RUNS]
#   SITE   PAGES  a generated site of PAGES pages (default 2000), copied with
#                 `quorrel-vask --offline-copy --no-pauses -q -d 2` against `wget -q -r -l 2 -p -k -E`
#          large  one page linking one object of LARGE_MIB MiB (256) of random bytes, crawled
#                 with `quorrel-vask --no-pauses -q -d 1` against `wget -q -r -l 1 -p -k -E`
#   RUNS   runs of each command (default 5)
# Environment: QUORREL_VASK (default: the newest of build-bench/, build/), KEEP=1.
#
# nginx, wget and GNU time are installed with apt-get when missing; everything runs in a network
# namespace with loopback only (bench_isolate in bench/site_server.sh).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
site_kind=${1:-2000}
runs=${2:-5}
if ! [[ $site_kind =~ ^(large|[1-9][0-9]*)$ ]] || ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [PAGES|large] [RUNS]" >&2
  exit 2
fi

. "$repo/bench/site_server.sh"
bench_install nginx:nginx wget:wget /usr/bin/time:time
vask=$(bench_find_program quorrel-vask "${QUORREL_VASK:-}")
bench_isolate "$@"

if [ "$site_kind" = large ]; then
  bench_generate_large_site "${LARGE_MIB:-256}"
  depth=1
  copy=()
else
  bench_generate_site "$site_kind"
  depth=2
  copy=(--offline-copy)
fi
bench_serve_site

modes=(quorrel quorrel-warc wget wget-warc)
for _ in $(seq "$runs"); do
  for mode in "${modes[@]}"; do
    case $mode in
      quorrel) cmd=("$vask" "${copy[@]}" --no-pauses -q -d "$depth" "$url") ;;
      quorrel-warc) cmd=("$vask" "${copy[@]}" --no-pauses -q -d "$depth" --warc-file arc --warc-cdx "$url") ;;
      wget) cmd=(wget -q -r -l "$depth" -p -k -E "$url") ;;
      wget-warc) cmd=(wget -q -r -l "$depth" -p -k -E --warc-file=arc "$url") ;;
    esac
    echo "$mode $(bench_timed_run "$work/$mode")" >> "$work/figures.txt"
  done
done

printf '| %-13s | %-13s | %-17s | %-9s | %-13s |\n' program "wall (median)" "user+sys (median)" "peak RSS" "archive"
printf '|%s|%s|%s|%s|%s|\n' --------------- --------------- ------------------- ----------- ---------------
for mode in "${modes[@]}"; do
  wall=$(awk -v m="$mode" '$1 == m { print $2 }' "$work/figures.txt" | median)
  cpu=$(awk -v m="$mode" '$1 == m { print $3 }' "$work/figures.txt" | median)
  peak=$(awk -v m="$mode" '$1 == m { print $4 }' "$work/figures.txt" | median)
  size=-
  [ -f "$work/$mode/arc.warc.gz" ] && size="$(stat -c %s "$work/$mode/arc.warc.gz") B"
  printf '| %-13s | %11.3f s | %15.3f s | %6.1f MB | %13s |\n' "$mode" "$wall" "$cpu" \
    "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$size"
done
