#!/usr/bin/env bash
# What quorrel-vask and GNU Wget send of a session, side by side, on loopback
# (bench/session_server.py: two origins and a proxy): for each case, the requests each program
# made, with the lines that carry the session (User-Agent, --header lines, Cookie,
# Authorization, Proxy-Authorization). The cases: -U with --header; cookies set and sent back;
# a login in the URL on a crawl whose page links to its own origin, another port and a redirect
# there; --user and --password on the same crawl; http_proxy with a login, and HTTP_PROXY alone;
# https_proxy (a CONNECT, refused); a 401 without a login, with the exit statuses.
#
# Usage: bench/session_vs_wget.sh
# Environment: QUORREL_VASK (the runner to measure, default the newest of build-bench/, build/)
# and KEEP=1 as for crawl_vs_wget.sh.
#
# quorrel-vask runs with --no-pauses; wget with -e robots=off, so that neither asks for a
# robots.txt the other does not. Everything runs inside a network namespace with loopback only
# (bench_isolate in site_server.sh).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/site_server.sh"
bench_install wget:wget python3:python3
vask=$(bench_find_program quorrel-vask "${QUORREL_VASK:-}")
bench_isolate "$@"

log=$work/requests.log
python3 "$repo/bench/session_server.py" 8081 8082 "$log" &
first=$!
python3 "$repo/bench/session_server.py" 8082 8081 "$log" &
second=$!
trap 'kill $first $second 2>/dev/null || true; bench_cleanup' EXIT
for _ in $(seq 50); do
  port_in_use 8081 && port_in_use 8082 && break
  sleep 0.1
done

# Runs one program in a fresh folder and prints its requests and exit status.
measure() {
  local name=$1 status=0
  shift
  rm -rf "$work/run" && mkdir -p "$work/run"
  : > "$log"
  (cd "$work/run" && "$@" > /dev/null 2>&1) || status=$?
  echo "  $name (exit status $status):"
  sed 's/^/    /' "$log"
}

case_of() {
  local title=$1 env=$2 wget_options=$3 vask_options=$4 url=$5
  echo "== $title"
  # shellcheck disable=SC2086
  measure wget env -u http_proxy -u https_proxy $env wget -q -r -l 2 -e robots=off $wget_options "$url"
  # shellcheck disable=SC2086
  measure quorrel-vask env -u http_proxy -u https_proxy $env "$vask" -q --no-pauses -d 3 $vask_options "$url"
}

case_of "-U and --header" "" "-U Agent/1 --header X-A:1" "-U Agent/1 --header X-A:1" \
  http://127.0.0.1:8081/plain
case_of "cookies (quorrel-vask keeps them with a cookie option)" "" "" "--keep-session-cookies" \
  http://127.0.0.1:8081/cookie
case_of "a login in the URL" "" "" "--keep-session-cookies" \
  http://u:p@127.0.0.1:8081/secret.html
case_of "--user and --password" "" "--user u --password p" "--user u --password p" \
  http://127.0.0.1:8081/secret.html
case_of "http_proxy with a login" "http_proxy=http://pu:pp@127.0.0.1:8082" "" "" \
  http://site.test/plain
case_of "HTTP_PROXY alone (httpoxy)" "HTTP_PROXY=http://127.0.0.1:8082" "" "" \
  http://127.0.0.1:8081/plain
case_of "https_proxy" "https_proxy=http://127.0.0.1:8082" "" "--https" https://site.test/
case_of "a 401 without a login" "" "" "" http://127.0.0.1:8081/secret.html
