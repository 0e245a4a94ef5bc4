#!/usr/bin/env bash
# Crawls one site with two builds of quorrel-vask, an earlier one and this one, in each of the
# modes a change could touch, and compares what they did: every file byte for byte (the lock
# file left out, which only newer builds make), qr.log line by line with the time stamps (the
# first 24 characters of a line) left out, and the requests the site's nginx saw (sorted where
# the run has more than one job, whose order goes by timing). A refactoring that is to change
# nothing shows here that it did not.
#
# Usage: bench/builds_agree.sh EARLIER_QUORREL_VASK [SITE]
#   EARLIER_QUORREL_VASK  the runner of the earlier build (say a worktree's build/quorrel-vask)
#   SITE                  PAGES (default 200) or tree:PAGES, as for jobs_identity.sh
# Environment: QUORREL_VASK (this build's runner), KEEP=1 keeps the folders.
# Exit status 0 when every mode agreed, 1 when one did not.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
earlier=${1:?usage: $0 EARLIER_QUORREL_VASK [PAGES|tree:PAGES]}
site_kind=${2:-200}
if ! [[ $site_kind =~ ^([1-9][0-9]*|tree:[1-9][0-9]*)$ ]] || [ ! -x "$earlier" ]; then
  echo "usage: $0 EARLIER_QUORREL_VASK [PAGES|tree:PAGES]" >&2
  exit 2
fi
earlier=$(cd "$(dirname "$earlier")" && pwd)/$(basename "$earlier")

. "$repo/bench/site_server.sh"
bench_install nginx:nginx
vask=$(bench_find_program quorrel-vask "${QUORREL_VASK:-}")
bench_isolate "$@"

case $site_kind in
  tree:*) bench_generate_tree_site "${site_kind#tree:}" ;;
  *) bench_generate_site "$site_kind" ;;
esac
# Every request goes to an access log of its own: the request line and the status.
nginx_server_lines="access_log $work/nginx/logs/access.log combined;"
bench_serve_site
access_log=$work/nginx/logs/access.log

# The request lines logged since the given line count, sorted when `sorted` is 1.
requests_since() {
  local from=$1 sorted=$2
  tail -n +"$((from + 1))" "$access_log" | awk -F'"' '{ print $2 }' |
    if [ "$sorted" = 1 ]; then sort; else cat; fi
}

# Runs a build in FOLDER (made afresh unless `again` is 1) with the options; leaves its requests
# in FOLDER.requests.
run() {
  local program=$1 folder=$2 again=$3 sorted=$4
  shift 4
  [ "$again" = 1 ] || { rm -rf "$folder" && mkdir -p "$folder"; }
  local before
  before=$(wc -l < "$access_log" 2>/dev/null || echo 0)
  (cd "$folder" && "$program" --no-pauses -q -d 3 "$@" "$url") || true
  sleep 0.2  # nginx writes its log line as the response ends
  requests_since "$before" "$sorted" > "$folder.requests"
}

# What a run left: every file but the log and the lock, and the log without its time stamps.
compare() {
  local a=$1 b=$2 name=$3 same=1
  if ! diff -r -q -x qr.log -x qr.lock "$a" "$b" > "$work/diff.txt"; then
    echo "$name: files differ:" >&2
    head -n 20 "$work/diff.txt" >&2
    same=0
  fi
  if ! diff <(cut -c 25- "$a/qr.log") <(cut -c 25- "$b/qr.log") > "$work/log.diff"; then
    echo "$name: qr.log differs:" >&2
    head -n 20 "$work/log.diff" >&2
    same=0
  fi
  if ! diff "$a.requests" "$b.requests" > "$work/requests.diff"; then
    echo "$name: requests differ:" >&2
    head -n 20 "$work/requests.diff" >&2
    same=0
  fi
  [ "$same" = 1 ] && echo "$name: the same ($(bench_count_files "$a") files," \
    "$(wc -l < "$a/qr.log") log lines, $(wc -l < "$a.requests") requests)"
  [ "$same" = 1 ]
}

modes=(
  "plain|"
  "five jobs|--jobs 5"
  "flat, sources unticked|--flat --no-sources"
  "offline copy|--offline-copy"
  "offline copy, five jobs|--offline-copy --jobs 5"
)
status=0
for entry in "${modes[@]}"; do
  name=${entry%%|*}
  read -r -a options <<< "${entry#*|}"
  sorted=0
  [[ " ${options[*]} " == *" --jobs "* ]] && sorted=1
  run "$earlier" "$work/earlier" 0 "$sorted" "${options[@]}"
  run "$vask" "$work/this" 0 "$sorted" "${options[@]}"
  compare "$work/earlier" "$work/this" "$name" || status=1
  # Update mode over what the run stored, as a second run would.
  run "$earlier" "$work/earlier" 1 "$sorted" --update "${options[@]}"
  run "$vask" "$work/this" 1 "$sorted" --update "${options[@]}"
  compare "$work/earlier" "$work/this" "$name, then --update" || status=1
done
exit "$status"
