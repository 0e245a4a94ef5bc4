#!/usr/bin/env bash
# Crawls a generated site with quorrel-vask and with GNU Wget, in turn, and prints a table of
# files fetched, wall time, CPU time and peak memory.
#
# Usage: bench/crawl_vs_wget.sh [PAGES] [RUNS]
#   PAGES  pages of the generated site (default 500); the site has 2 * PAGES + 1 files: an
#          index linking every page, the pages, and one image per page
#   RUNS   measured runs of each program (default 5, at least 5), taken A B A B
# Environment:
#   QUORREL_VASK  the runner to measure (default: the newest of build-bench/, build/)
#   KEEP=1        keep the temporary folder (site, configuration, downloads) for a look
#   STRACE=1      afterwards, one more crawl of each program under `strace -c -f`, for the
#                 system calls per file
#
# The site is served by an nginx of its own on 127.0.0.1 (a free port, its own configuration,
# pid, log and temporary paths, as the current user, in the foreground), which the script
# stops when it ends. Both crawls go to depth 2: the index, then the pages and their images.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
pages=${1:-500}
runs=${2:-5}
if ! [[ $pages =~ ^[1-9][0-9]*$ ]] || ! [[ $runs =~ ^[0-9]+$ ]]; then
  echo "usage: $0 [PAGES] [RUNS]" >&2
  exit 2
fi
if [ "$runs" -lt 5 ]; then
  echo "RUNS must be at least 5" >&2
  exit 2
fi

# --- what the comparison needs ---------------------------------------------------------------

. "$repo/bench/site_server.sh"
needs=(nginx:nginx wget:wget /usr/bin/time:time)
[ "${STRACE:-0}" = 1 ] && needs+=(strace:strace)
bench_install "${needs[@]}"
vask=$(bench_find_program quorrel-vask "${QUORREL_VASK:-}")

bench_generate_site "$pages"
bench_serve_site

# --- the runs ------------------------------------------------------------------------------------

quorrel_cmd=("$vask" --no-pauses -q -d 2 "$url")
wget_cmd=(wget -q -r -l 2 -e robots=off "$url")

# One crawl in a fresh empty folder; prints "wall_seconds cpu_seconds peak_kb files".
measure() {
  local tool=$1 folder=$2
  shift 2
  rm -rf "$folder"
  mkdir -p "$folder"
  local start end
  start=$(date +%s%N)
  (cd "$folder" && /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/$tool.err") ||
    true
  end=$(date +%s%N)
  local user sys peak files
  user=$(awk -F': ' '/User time \(seconds\)/ {print $2}' "$work/time.txt")
  sys=$(awk -F': ' '/System time \(seconds\)/ {print $2}' "$work/time.txt")
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  # Files written by the crawl; the activity log is not a fetched file.
  files=$(find "$folder" -type f ! -path "$folder/qr.log" | wc -l)
  awk -v s="$start" -v e="$end" -v u="$user" -v y="$sys" -v p="$peak" -v f="$files" \
    'BEGIN { printf "%.4f %.3f %d %d\n", (e - s) / 1e9, u + y, p, f }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "warming up (one unmeasured crawl of each)" >&2
measure quorrel "$work/warm-q" "${quorrel_cmd[@]}" >/dev/null
measure wget "$work/warm-w" "${wget_cmd[@]}" >/dev/null

: > "$work/quorrel.txt"
: > "$work/wget.txt"
: > "$work/ratios.txt"
for ((r = 1; r <= runs; r++)); do
  q=$(measure quorrel "$work/run-q" "${quorrel_cmd[@]}")
  w=$(measure wget "$work/run-w" "${wget_cmd[@]}")
  echo "$q" >> "$work/quorrel.txt"
  echo "$w" >> "$work/wget.txt"
  awk -v q="${q%% *}" -v w="${w%% *}" 'BEGIN { printf "%.4f\n", q / w }' >> "$work/ratios.txt"
  echo "run $r/$runs: quorrel-vask $q | wget $w" >&2
done

# --- the table -----------------------------------------------------------------------------------

summarise() {
  local name=$1 file=$2 wall cpu peak files_min files_max
  wall=$(awk '{print $1}' "$file" | median)
  cpu=$(awk '{print $2}' "$file" | median)
  peak=$(awk '{print $3}' "$file" | sort -n | tail -1)
  files_min=$(awk '{print $4}' "$file" | sort -n | head -1)
  files_max=$(awk '{print $4}' "$file" | sort -n | tail -1)
  local files=$files_min
  [ "$files_min" = "$files_max" ] || files="$files_min-$files_max"
  awk -v n="$name" -v f="$files" -v w="$wall" -v c="$cpu" -v p="$peak" -v x="$files_max" \
    'BEGIN { printf "| %-12s | %7s | %11.3f s | %10.2f ms | %15.3f s | %11.1f MB |\n", n, f, w, 1000 * w / (x ? x : 1), c, p / 1024 }'
}

echo
echo "Site: $pages pages, $expected files; nginx $("$(nginx_bin)" -v 2>&1 | sed 's/.*\///') on 127.0.0.1; $runs runs each, alternating, after one warm-up each"
echo
echo "| program      |   files | wall (median) | wall per file | user+sys (median) | peak RSS (max) |"
echo "|--------------|---------|---------------|---------------|-------------------|----------------|"
summarise quorrel-vask "$work/quorrel.txt"
summarise wget "$work/wget.txt"
echo
echo "Median of the pairwise wall-time ratios quorrel-vask / wget: $(median < "$work/ratios.txt")"
echo "Commands: ${quorrel_cmd[*]/#$vask/quorrel-vask}  |  ${wget_cmd[*]}"

for tool in quorrel wget; do
  files=$(awk '{print $4}' "$work/$tool.txt" | sort -n | head -1)
  if [ "$files" -ne "$expected" ]; then
    echo "note: $tool wrote $files files, not $expected (see $work/$tool.err)" >&2
  fi
done

if [ "${STRACE:-0}" = 1 ]; then
  echo
  for tool in quorrel wget; do
    folder=$work/strace-$tool
    rm -rf "$folder" && mkdir -p "$folder"
    if [ "$tool" = quorrel ]; then cmd=("${quorrel_cmd[@]}"); else cmd=("${wget_cmd[@]}"); fi
    (cd "$folder" && strace -f -c -o "$work/strace-$tool.txt" "${cmd[@]}" >/dev/null 2>&1) || true
    files=$(find "$folder" -type f ! -path "$folder/qr.log" | wc -l)
    total=$(awk '$NF == "total" { print $4 }' "$work/strace-$tool.txt")
    echo "System calls of $tool for $files files (strace -c -f): $total in all," \
      "$(awk -v t="$total" -v f="$files" 'BEGIN { printf "%.1f", t / (f ? f : 1) }') per file; the most frequent:"
    # Columns: % time, seconds, usecs/call, calls, [errors,] syscall.
    awk 'NR > 2 && $NF != "total" && $1 !~ /^-/' "$work/strace-$tool.txt" |
      sort -k4 -n -r | head -12 |
      awk -v f="$files" '{ printf "  %-14s %8d calls  %6.2f per file\n", $NF, $4, $4 / (f ? f : 1) }'
  done
fi
