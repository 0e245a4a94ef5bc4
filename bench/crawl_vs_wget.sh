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

missing=()
command -v nginx >/dev/null 2>&1 || [ -x /usr/sbin/nginx ] || missing+=(nginx)
command -v wget >/dev/null 2>&1 || missing+=(wget)
[ -x /usr/bin/time ] || missing+=(time)
if [ "${STRACE:-0}" = 1 ] && ! command -v strace >/dev/null 2>&1; then missing+=(strace); fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing ${missing[*]}" >&2
  if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
  "${sudo[@]}" apt-get update >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends \
    "${missing[@]}" >&2
fi
nginx_bin=$(command -v nginx 2>/dev/null || echo /usr/sbin/nginx)

vask=${QUORREL_VASK:-}
if [ -z "$vask" ]; then
  for candidate in "$repo/build-bench/quorrel-vask" "$repo/build/quorrel-vask"; do
    if [ -x "$candidate" ] && { [ -z "$vask" ] || [ "$candidate" -nt "$vask" ]; }; then
      vask=$candidate
    fi
  done
fi
if [ -z "$vask" ] || [ ! -x "$vask" ]; then
  echo "quorrel-vask not found: build it (scripts/build.sh) or set QUORREL_VASK" >&2
  exit 1
fi
vask=$(cd "$(dirname "$vask")" && pwd)/$(basename "$vask")

work=$(mktemp -d "${TMPDIR:-/tmp}/quorrel-bench-XXXXXX")
nginx_pid=
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  if [ "${KEEP:-0}" = 1 ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- the site ----------------------------------------------------------------------------------

site=$work/site
mkdir -p "$site"
# About 3 KB of prose per page.
paragraph="<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor \
incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation \
ullamco laboris nisi ut aliquip ex ea commodo consequat. Duis aute irure dolor in reprehenderit \
in voluptate velit esse cillum dolore eu fugiat nulla pariatur.</p>"
text=
for _ in 1 2 3 4 5 6 7 8 9 10; do text+="$paragraph"$'\n'; done
# A 1x1 GIF, padded with a comment block to about 1 KB so images are not trivially small.
gif_head='GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xfe\xff'
gif_pad=$(printf '%*s' 255 '' | tr ' ' 'x')
gif_tail='\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;'
{
  printf "$gif_head"
  printf '%s' "$gif_pad"
  for _ in 1 2 3; do printf '\xff%s' "$gif_pad"; done
  printf "$gif_tail"
} > "$work/image.gif"

{
  echo "<html><head><title>Index</title></head><body><h1>Index</h1>"
  for ((i = 1; i <= pages; i++)); do echo "<a href=\"p$i.html\">Page $i</a><br>"; done
  echo "</body></html>"
} > "$site/index.html"
for ((i = 1; i <= pages; i++)); do
  printf '<html><head><title>Page %d</title></head><body><h1>Page %d</h1>\n<img src="i%d.gif">\n%s<a href="/">Home</a></body></html>\n' \
    "$i" "$i" "$i" "$text" > "$site/p$i.html"
  cp "$work/image.gif" "$site/i$i.gif"
done
expected=$((2 * pages + 1))

# --- nginx on a free loopback port ---------------------------------------------------------------

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

start_nginx() {
  local port=$1 user_line=
  if [ "$(id -u)" -eq 0 ]; then user_line="user $(id -un) $(id -gn);"; fi
  mkdir -p "$work/nginx/logs" "$work/nginx/temp"
  cat > "$work/nginx/nginx.conf" <<EOF
$user_line
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/temp/client_body;
  proxy_temp_path $work/nginx/temp/proxy;
  fastcgi_temp_path $work/nginx/temp/fastcgi;
  uwsgi_temp_path $work/nginx/temp/uwsgi;
  scgi_temp_path $work/nginx/temp/scgi;
  types { text/html html; image/gif gif; }
  default_type application/octet-stream;
  sendfile on;
  tcp_nodelay on;
  server {
    listen 127.0.0.1:$port;
    root $site;
    index index.html;
  }
}
EOF
  "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" \
    -g 'daemon off;' 2>>"$work/nginx/logs/start.log" &
  nginx_pid=$!
  for _ in $(seq 50); do
    if ! kill -0 "$nginx_pid" 2>/dev/null; then
      wait "$nginx_pid" 2>/dev/null || true
      nginx_pid=
      return 1
    fi
    if port_in_use "$port"; then return 0; fi
    sleep 0.1
  done
  return 1
}

port=
for _ in $(seq 20); do
  candidate=$((20000 + RANDOM % 40000))
  port_in_use "$candidate" && continue
  if start_nginx "$candidate"; then
    port=$candidate
    break
  fi
done
if [ -z "$port" ]; then
  echo "could not start nginx on a free port; see $work/nginx/logs" >&2
  KEEP=1
  exit 1
fi
url="http://127.0.0.1:$port/"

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
echo "Site: $pages pages, $expected files; nginx $("$nginx_bin" -v 2>&1 | sed 's/.*\///') on 127.0.0.1; $runs runs each, alternating, after one warm-up each"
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
    echo "System calls of $tool for $files files (strace -c -f), the most frequent:"
    # Columns: % time, seconds, usecs/call, calls, [errors,] syscall.
    awk 'NR > 2 && $NF != "total" && $1 !~ /^-/' "$work/strace-$tool.txt" |
      sort -k4 -n -r | head -12 |
      awk -v f="$files" '{ printf "  %-14s %8d calls  %6.2f per file\n", $NF, $4, $4 / (f ? f : 1) }'
  done
fi
