#!/usr/bin/env bash
# Crawls one site with quorrel-vask (with one job and with --jobs N) and with its peers (GNU
# Wget, and GNU Wget2 with one and with five threads), in turn, and prints a table of files
# fetched, wall time, CPU time and peak memory, with the wall-time ratio of each quorrel-vask to
# each peer.
#
# Usage: bench/crawl_vs_wget.sh [SITE] [RUNS]
#   SITE   what is crawled (default 500):
#          PAGES      a number: the generated site of PAGES pages, 2 * PAGES + 1 files (an index
#                     linking every page, the pages, one image per page), crawled to depth 2
#          tree:PAGES the generated site of PAGES pages in sections of 100, three levels deep
#                     (an index linking the sections, each linking its pages, one image per
#                     page), quorrel-vask -d 3 against -l 3
#          large      one page linking one object of LARGE_MIB MiB (default 256), crawled to
#                     depth 1; every copy fetched is compared with the served object, byte for byte
#          cmake-doc  the HTML manual of Debian's cmake-doc package, quorrel-vask -d 3 against
#                     wget -r -l 2 -p (the page requisites): the same pages and what they show
#                     (wget2 -r -l 2, whose -p stops its recursion at the start page)
#          python-doc the HTML manual of Debian's python3.11-doc package, crawled as cmake-doc
#   RUNS   measured runs of each program (default 5, at least 5), taken in turn, the order
#          turning by one program each round
# Environment:
#   QUORREL_VASK  the runner to measure (default: the newest of build-bench/, build/)
#   JOBS          the --jobs counts measured beside one job (default "5"; "" for one job only)
#   PEERS         the peers to measure (default "wget wget2-1 wget2-5"; "" for none)
#   LARGE_MIB     size of the large object (default 256)
#   KEEP=1        keep the temporary folder (site, configuration, downloads) for a look
#   STRACE=1      afterwards, one more crawl of each program under `strace -c -f`, for the
#                 system calls per file
#   PERF=1        afterwards, one more crawl of each program under `perf stat`, counting its
#                 system calls from the kernel's tracepoints: unlike strace it does not slow the
#                 program, so where a receive finds the answer there already or waits for it
#                 goes as in an untraced run
#   HTTPS=1       serve the site over TLS on a test certificate (bench/https_site.sh), crawled
#                 with `quorrel-vask --https --ca-certificate CA` and the peers'
#                 `--ca-certificate CA`; RESUME=0 makes nginx resume no session, so that every
#                 connection is a full handshake; TLS=1.2 or TLS=1.3 makes nginx speak that
#                 version alone (default both, and the peers choose 1.3)
#   SERVER=python     serve a generated site with Python's own server, `python3 -m http.server`
#                 (HTTP/1.0 answers, each connection closed after its answer), in place of nginx;
#                 SERVER=python-1.1 with its --protocol HTTP/1.1 (connections kept open, each
#                 answer's header and body written apart with Nagle's algorithm on)
#   OFFLINE=1     make offline copies: quorrel-vask --offline-copy against the peers' -k -E
#   EARLIER       an earlier runner, measured beside this one in the same rounds with the same
#                 job counts (as "earlier"), with the median of the pairwise ratios to it
#
# The site is served by an nginx of its own on 127.0.0.1 (a free port, its own configuration,
# pid, log and temporary paths, as the current user, in the foreground), which the script
# stops when it ends. What a site or a peer needs (nginx, wget, wget2, cmake-doc) is installed
# with apt-get when it is missing; nothing else installs it. Then the script runs on in a
# network namespace of its own whose only interface is loopback (bench_isolate in
# site_server.sh), nginx and every crawl with it: the manual's links to other hosts, and any
# host look-up of ours or of a peer, reach nothing beyond this machine.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
site_kind=${1:-500}
runs=${2:-5}
peers=${PEERS-wget wget2-1 wget2-5}
job_counts=${JOBS-5}
large_mib=${LARGE_MIB:-256}
if ! [[ $site_kind =~ ^([1-9][0-9]*|tree:[1-9][0-9]*|large|cmake-doc|python-doc)$ ]] ||
  ! [[ $runs =~ ^[0-9]+$ ]] || ! [[ $large_mib =~ ^[1-9][0-9]*$ ]] ||
  ! [[ "${TLS:-}" =~ ^(|1\.2|1\.3)$ ]] || ! [[ "${SERVER:-}" =~ ^(|nginx|python|python-1\.1)$ ]]; then
  echo "usage: $0 [PAGES|tree:PAGES|large|cmake-doc|python-doc] [RUNS]" >&2
  exit 2
fi
for jobs in $job_counts; do
  if ! [[ $jobs =~ ^([2-9]|1[0-6])$ ]]; then
    echo "JOBS holds counts from 2 to 16" >&2
    exit 2
  fi
done
if [ "$runs" -lt 5 ]; then
  echo "RUNS must be at least 5" >&2
  exit 2
fi
python_server=
case ${SERVER:-} in
  python) python_server=HTTP/1.0 ;;
  python-1.1) python_server=HTTP/1.1 ;;
esac
if [ -n "$python_server" ] && { [ "${HTTPS:-0}" = 1 ] || ! [[ $site_kind =~ ^(tree:)?[0-9]+$ ]]; }; then
  echo "SERVER=$SERVER serves a generated site (PAGES or tree:PAGES) over plain http" >&2
  exit 2
fi

# --- what the comparison needs ---------------------------------------------------------------

. "$repo/bench/site_server.sh"
needs=(nginx:nginx /usr/bin/time:time)
[ -n "$python_server" ] && needs+=(python3:python3)
for peer in $peers; do
  case $peer in
    wget) needs+=(wget:wget) ;;
    wget2-[1-9]*) needs+=(wget2:wget2) ;;
    *)
      echo "unknown peer $peer (wget, wget2-THREADS)" >&2
      exit 2
      ;;
  esac
done
[ "$site_kind" = cmake-doc ] && needs+=("$cmake_doc_html/index.html:cmake-doc")
[ "$site_kind" = python-doc ] && needs+=("$python_doc_html/index.html:python3.11-doc")
[ "${STRACE:-0}" = 1 ] && needs+=(strace:strace)
[ "${PERF:-0}" = 1 ] && needs+=(perf:linux-perf)
bench_install "${needs[@]}"
vask=$(bench_find_program quorrel-vask "${QUORREL_VASK:-}")
earlier=
if [ -n "${EARLIER:-}" ]; then
  if [ ! -x "$EARLIER" ]; then
    echo "EARLIER names no runner: $EARLIER" >&2
    exit 2
  fi
  earlier=$(cd "$(dirname "$EARLIER")" && pwd)/$(basename "$EARLIER")
fi
bench_isolate "$@"

# The depths: quorrel-vask -d N fetches the start page at level 1 and the pages it links at
# level 2, each with the objects it shows; wget -l N counts the links followed from the start
# page, an image one more. So the generated site is -d 2 against -l 2, a page with one linked
# object -d 1 against -l 1, and the manual -d 3 against -l 2 -p, where -p adds what the pages
# of the last level show.
peer_extra=()
case $site_kind in
  large)
    bench_generate_large_site "$large_mib"
    depth=1
    peer_depth=1
    site_text="one page linking one object of $large_mib MiB"
    ;;
  cmake-doc)
    bench_use_cmake_doc
    depth=3
    peer_depth=2
    peer_extra=(-p)
    site_text="the HTML manual of Debian's cmake-doc $(dpkg-query -W -f '${Version}' cmake-doc 2>/dev/null), $expected files"
    ;;
  python-doc)
    bench_use_python_doc
    depth=3
    peer_depth=2
    peer_extra=(-p)
    site_text="the HTML manual of Debian's python3.11-doc $(dpkg-query -W -f '${Version}' python3.11-doc 2>/dev/null), $expected files"
    ;;
  tree:*)
    bench_generate_tree_site "${site_kind#tree:}"
    depth=3
    peer_depth=3
    site_text="${site_kind#tree:} pages in sections of 100, three levels deep, $expected files"
    ;;
  *)
    bench_generate_site "$site_kind"
    depth=2
    peer_depth=2
    site_text="$site_kind pages, $expected files"
    ;;
esac
ours_extra=()
wget2_extra=()
if [ "${OFFLINE:-0}" = 1 ]; then
  ours_extra=(--offline-copy)
  peer_extra+=(-k -E)
  wget2_extra=(-k -E)
  site_text+=", offline copies (--offline-copy against -k -E)"
fi
tls_args=()
if [ "${HTTPS:-0}" = 1 ]; then
  . "$repo/bench/https_site.sh"
  bench_https_prepare
  tls_args=(--ca-certificate="$ca_file")
  site_text+=", over TLS ${TLS:-1.2 and 1.3} (session resumption $([ "${RESUME:-1}" = 0 ] && echo off || echo on))"
fi
if [ -n "$python_server" ]; then
  bench_serve_site_python "$python_server"
  site_text+=", served by python3 -m http.server --protocol $python_server"
else
  bench_serve_site
fi
[ "${HTTPS:-0}" = 1 ] && bench_https_url

# --- the programs ----------------------------------------------------------------------------

ours=(quorrel)
for jobs in $job_counts; do ours+=("quorrel-$jobs"); done
earliers=()
if [ -n "$earlier" ]; then
  earliers=(earlier)
  for jobs in $job_counts; do earliers+=("earlier-$jobs"); done
fi
programs=("${ours[@]}" "${earliers[@]}" $peers)
command_of() {
  local runner=$vask
  case $1 in earlier*) runner=$earlier ;; esac
  case $1 in
    quorrel | earlier)
      cmd=("$runner" ${tls_args[@]+--https} "${tls_args[@]}" "${ours_extra[@]}" --no-pauses -q \
        -d "$depth" "$url")
      ;;
    quorrel-* | earlier-*)
      cmd=("$runner" ${tls_args[@]+--https} "${tls_args[@]}" "${ours_extra[@]}" --no-pauses -q \
        -d "$depth" --jobs "${1#*-}" "$url")
      ;;
    wget) cmd=(wget -q -r -l "$peer_depth" "${peer_extra[@]}" "${tls_args[@]}" -e robots=off "$url") ;;
    # Without -p: with -r, the -p of Wget2 1.99.1 follows no link of the start page ("not
    # followed (page requisites + level)"), and without it Wget2 takes the same files as wget.
    wget2-*)
      cmd=(wget2 -q -r -l "$peer_depth" --robots=off --no-hsts --max-threads="${1#wget2-}" \
        "${wget2_extra[@]}" "${tls_args[@]}" "$url")
      ;;
  esac
}
name_of() {
  case $1 in
    quorrel) echo quorrel-vask ;;
    quorrel-*) echo "quorrel-vask -j${1#quorrel-}" ;;
    earlier) echo "earlier" ;;
    earlier-*) echo "earlier -j${1#earlier-}" ;;
    wget2-*) echo "wget2 (${1#wget2-} thr.)" ;;
    *) echo "$1" ;;
  esac
}

# The copies of the large object that a crawl wrote, compared with the served one: "ok" or
# what went wrong.
check_large() {
  local folder=$1 copy
  copy=$(find "$folder" -type f -name "$large_name" | head -1)
  if [ -z "$copy" ]; then echo "missing"; return; fi
  if cmp -s "$copy" "$site/$large_name"; then echo "ok"; else echo "differs"; fi
}

# One crawl in a fresh empty folder; prints "wall_seconds cpu_seconds peak_kb files".
measure() {
  local program=$1 folder=$2
  command_of "$program"
  bench_timed_run "$folder" "$work/$program.err"
  if [ "$site_kind" = large ]; then echo "$(check_large "$folder")" >> "$work/$program.bytes"; fi
}

# --- the runs ------------------------------------------------------------------------------------

echo "warming up (one unmeasured crawl of each)" >&2
for program in "${programs[@]}"; do
  measure "$program" "$work/warm" >/dev/null
  : > "$work/$program.txt"
  : > "$work/$program.bytes"
done
rm -rf "$work/warm"

count=${#programs[@]}
for ((r = 1; r <= runs; r++)); do
  line="run $r/$runs:"
  for ((k = 0; k < count; k++)); do
    program=${programs[$(((k + r - 1) % count))]}
    result=$(measure "$program" "$work/run")
    echo "$result" >> "$work/$program.txt"
    line+=" $program $result |"
  done
  rm -rf "$work/run"
  echo "$line" >&2
done

# --- the table -----------------------------------------------------------------------------------

summarise() {
  local program=$1 file=$work/$1.txt wall cpu peak files_min files_max
  wall=$(awk '{print $1}' "$file" | median)
  cpu=$(awk '{print $2}' "$file" | median)
  peak=$(awk '{print $3}' "$file" | sort -n | tail -1)
  files_min=$(awk '{print $4}' "$file" | sort -n | head -1)
  files_max=$(awk '{print $4}' "$file" | sort -n | tail -1)
  local files=$files_min
  [ "$files_min" = "$files_max" ] || files="$files_min-$files_max"
  awk -v n="$(name_of "$program")" -v f="$files" -v w="$wall" -v c="$cpu" -v p="$peak" -v x="$files_max" \
    'BEGIN { printf "| %-16s | %7s | %11.3f s | %10.2f ms | %15.3f s | %11.1f MB |\n", n, f, w, 1000 * w / (x ? x : 1), c, p / 1024 }'
}

echo
server_text="nginx $("$(nginx_bin)" -v 2>&1 | sed 's/.*\///')"
[ -n "$python_server" ] && server_text="Python $(python3 -c 'import platform; print(platform.python_version())')"
echo "Site: $site_text; $server_text on 127.0.0.1, in a network namespace with loopback only; $runs runs each, in turn, after one warm-up each"
echo "Machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo), load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| program          |   files | wall (median) | wall per file | user+sys (median) | peak RSS (max) |"
echo "|------------------|---------|---------------|---------------|-------------------|----------------|"
for program in "${programs[@]}"; do summarise "$program"; done
echo
for mine in "${ours[@]}"; do
  versus=$peers
  [ -n "$earlier" ] && versus="earlier${mine#quorrel} $peers"
  for program in $versus; do
    # Runs are taken in rounds, so run i of one program and run i of another lie close in time.
    ratio=$(paste -d' ' "$work/$mine.txt" "$work/$program.txt" |
      awk '{ printf "%.4f\n", $1 / $5 }' | median)
    echo "Median of the pairwise wall-time ratios $(name_of "$mine") / $(name_of "$program"): $ratio"
  done
done
for program in "${programs[@]}"; do
  command_of "$program"
  echo "Command: ${cmd[*]/#$vask/quorrel-vask}"
done
[ -n "$earlier" ] && echo "Earlier runner: $earlier"

for program in "${programs[@]}"; do
  if [ "$site_kind" = large ]; then
    verdicts=$(sort -u "$work/$program.bytes" | tr '\n' ' ')
    echo "Copies of the object fetched by $(name_of "$program"): $verdicts(ok: identical to the served bytes)"
  elif [[ $site_kind =~ ^(tree:)?[0-9]+$ ]]; then
    files=$(awk '{print $4}' "$work/$program.txt" | sort -n | head -1)
    if [ "$files" -ne "$expected" ]; then
      echo "note: $program wrote $files files, not $expected (see $work/$program.err)" >&2
    fi
  fi
done

if [ "${STRACE:-0}" = 1 ]; then
  echo
  for program in "${programs[@]}"; do
    folder=$work/strace-$program
    rm -rf "$folder" && mkdir -p "$folder"
    command_of "$program"
    (cd "$folder" && strace -f -c -o "$work/strace-$program.txt" "${cmd[@]}" >/dev/null 2>&1) || true
    files=$(bench_count_files "$folder")
    rm -rf "$folder"
    total=$(awk '$NF == "total" { print $4 }' "$work/strace-$program.txt")
    echo "System calls of $(name_of "$program") for $files files (strace -c -f): $total in all," \
      "$(awk -v t="$total" -v f="$files" 'BEGIN { printf "%.1f", t / (f ? f : 1) }') per file; the most frequent:"
    # Columns: % time, seconds, usecs/call, calls, [errors,] syscall.
    awk 'NR > 2 && $NF != "total" && $1 !~ /^-/' "$work/strace-$program.txt" |
      sort -k4 -n -r | head -12 |
      awk -v f="$files" '{ printf "  %-14s %8d calls  %6.2f per file\n", $NF, $4, $4 / (f ? f : 1) }'
  done
fi

if [ "${PERF:-0}" = 1 ]; then
  echo
  for program in "${programs[@]}"; do
    folder=$work/perf-$program
    rm -rf "$folder" && mkdir -p "$folder"
    command_of "$program"
    (cd "$folder" && perf stat -x, -o "$work/perf-$program.txt" \
      -e raw_syscalls:sys_enter,syscalls:sys_enter_recvfrom,syscalls:sys_enter_poll,syscalls:sys_enter_newfstatat \
      "${cmd[@]}" >/dev/null 2>&1) || true
    files=$(bench_count_files "$folder")
    rm -rf "$folder"
    # Lines: count,unit,event,...
    awk -F, -v n="$(name_of "$program")" -v f="$files" '
      /^#/ || NF < 3 { next }
      $3 == "raw_syscalls:sys_enter" { printf "System calls of %s for %d files (perf stat): %d in all, %.1f per file\n", n, f, $1, $1 / (f ? f : 1); next }
      { sub(/^syscalls:sys_enter_/, "", $3); printf "  %-14s %8d calls  %6.2f per file\n", $3, $1, $1 / (f ? f : 1) }
    ' "$work/perf-$program.txt"
  done
fi
