#!/usr/bin/env bash
# Times an offline copy of a manual by quorrel-vask against GNU Wget's, on the same local nginx:
# `quorrel-vask --offline-copy --no-pauses -q -d DEPTH`, with one job and with `--jobs JOBS`,
# against `wget -q -r -l DEPTH -p -k -E`, run in turn, and prints the files each stored, the
# median wall and CPU time, the peak memory and the ratio of the medians.
#
# Usage: bench/offline_copy.sh [SITE] [RUNS]
#   SITE   python  Debian's Python 3.11 manual, /usr/share/doc/python3.11/html (the default)
#          mkdocs  Debian's MkDocs manual, /usr/share/doc/mkdocs/html
#   RUNS   measured runs of each program (default 5, at least 5), the order turning each round
# Environment:
#   QUORREL_VASK  the runner to measure (default: the newest of build-bench/, build/)
#   DEPTH         -d of quorrel-vask and -l of wget (default 25)
#   JOBS          the jobs of quorrel-vask's second series (default 5)
#   KEEP=1        keep the temporary folder (the copies of the last run) for a look
#
# What the site and the programs need (nginx, wget, python3.11-doc, mkdocs-doc) is installed with
# apt-get when it is missing. Then the script runs on in a network namespace of its own with
# loopback only (bench_isolate in bench/site_server.sh): the manuals' links to other hosts reach
# nothing beyond this machine.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
site_kind=${1:-python}
runs=${2:-5}
depth=${DEPTH:-25}
jobs=${JOBS:-5}
if ! [[ $site_kind =~ ^(python|mkdocs)$ ]] || ! [[ $runs =~ ^[0-9]+$ ]] ||
  ! [[ $depth =~ ^[1-9][0-9]*$ ]] || ! [[ $jobs =~ ^([2-9]|1[0-6])$ ]]; then
  echo "usage: $0 [python|mkdocs] [RUNS]" >&2
  exit 2
fi
if [ "$runs" -lt 5 ]; then
  echo "RUNS must be at least 5" >&2
  exit 2
fi

. "$repo/bench/site_server.sh"
case $site_kind in
  python) site=/usr/share/doc/python3.11/html package=python3.11-doc ;;
  mkdocs) site=/usr/share/doc/mkdocs/html package=mkdocs-doc ;;
esac
bench_install nginx:nginx wget:wget /usr/bin/time:time "$site/index.html:$package"
vask=$(bench_find_program quorrel-vask "${QUORREL_VASK:-}")
bench_isolate "$@"
bench_serve_site

programs=(quorrel quorrel-jobs wget)
command_of() {
  case $1 in
    quorrel) cmd=("$vask" --offline-copy --no-pauses -q -d "$depth" "$url") ;;
    quorrel-jobs) cmd=("$vask" --offline-copy --no-pauses -q -d "$depth" --jobs "$jobs" "$url") ;;
    wget) cmd=(wget -q -r -l "$depth" -p -k -E "$url") ;;
  esac
}

# One copy into a fresh folder; prints "wall_seconds cpu_seconds peak_kb files".
measure() {
  command_of "$1"
  bench_timed_run "$2"
}

echo "warming up (one unmeasured copy of each)" >&2
for program in "${programs[@]}"; do
  measure "$program" "$work/warm-$program" >/dev/null
  : > "$work/$program.txt"
done
rm -rf "$work"/warm-*

for ((r = 1; r <= runs; r++)); do
  line="run $r/$runs:"
  for ((k = 0; k < ${#programs[@]}; k++)); do
    program=${programs[$(((k + r - 1) % ${#programs[@]}))]}
    result=$(measure "$program" "$work/copy-$program")
    echo "$result" >> "$work/$program.txt"
    line+=" $program $result |"
  done
  echo "$line" >&2
done

echo
echo "Offline copy of $site ($(find "$site" -type f | wc -l) files served), depth $depth, $runs runs"
printf '%-20s %7s %14s %18s %15s\n' program files "wall (median)" "user+sys (median)" "peak RSS (max)"
for program in "${programs[@]}"; do
  file=$work/$program.txt
  case $program in
    quorrel) name=quorrel-vask ;;
    quorrel-jobs) name="quorrel-vask -j$jobs" ;;
    *) name=$program ;;
  esac
  printf '%-20s %7s %12.3f s %16.3f s %12d KB\n' "$name" \
    "$(awk '{print $4}' "$file" | sort -n | tail -1)" \
    "$(awk '{print $1}' "$file" | median)" "$(awk '{print $2}' "$file" | median)" \
    "$(awk '{print $3}' "$file" | sort -n | tail -1)"
done
quorrel_wall=$(awk '{print $1}' "$work/quorrel.txt" | median)
jobs_wall=$(awk '{print $1}' "$work/quorrel-jobs.txt" | median)
wget_wall=$(awk '{print $1}' "$work/wget.txt" | median)
awk -v q="$quorrel_wall" -v j="$jobs_wall" -v w="$wget_wall" -v n="$jobs" \
  'BEGIN { printf "quorrel-vask takes %.2f of wget'"'"'s time, with %d jobs %.2f\n", q / w, n, j / w }'
