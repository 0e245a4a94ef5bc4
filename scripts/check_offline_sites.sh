#!/usr/bin/env bash
# Copies sites with `quorrel-vask --offline-copy` (with RENDER=1 also `--offline-copy --render`,
# its pages' scripts run; and, for comparison, `wget -r -p -k -E`) from a local nginx and opens each copy from disk in headless Chromium with the network off, as
# scripts/check_offline_copy.py does: every page a reader reaches by clicking from the start
# page, the requests that fail, the links to files that are not there and the links that lead
# back to the site on the web. The same checker walks the site online first, for the number of
# pages a reader reaches there.
#
# Usage: scripts/check_offline_sites.sh [SITE ...]
#   SITE   fixture  the hand-made site of tests/offline_site (the default, with the others below)
#          legacy   the pages in legacy encodings of tests/legacy_site
#          script   the site of tests/script_site, whose navigation, text and images its
#                   scripts make: copied with --render as well whatever RENDER says
#          python   Debian's Python 3.11 manual (/usr/share/doc/python3.11/html, python3.11-doc)
#          mkdocs   Debian's MkDocs manual (/usr/share/doc/mkdocs/html, mkdocs-doc)
#          jsoncpp  Debian's jsoncpp manual (/usr/share/doc/libjsoncpp-doc, libjsoncpp-doc), made
#                   by Doxygen, whose top menu is built by script from menudata.js: copied with
#                   --render as well whatever RENDER says, and its menu tried under the pointer
# Environment:
#   QUORREL_VASK  the runner (default: the newest of build-bench/, build/)
#   DEPTH         quorrel-vask -d and wget -l (default 25)
#   PEERS         "wget" (the default) or "" to check quorrel-vask's copy alone
#   JOBS          quorrel-vask's --jobs (default 1)
#   RENDER=1      copy every site with --offline-copy --render too ("quorrel-render")
#   KEEP=1        keep the temporary folder: the copies and the checker's reports (*.json)
#
# Everything runs in a network namespace with loopback only (bench_isolate in
# bench/site_server.sh); each copy is checked in a namespace of its own inside it, with no
# interface up at all, so a link or request that leaves the copy fails. quorrel-vask's copy of
# the Python manual is then served by `quorrel-vask --serve` in a namespace of its own with
# loopback alone, walked there as online, and its search page asked for "tutorial"
# (scripts/check_served_search.py): it must find results.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
sites=("$@")
[ ${#sites[@]} -gt 0 ] || sites=(fixture legacy script python mkdocs jsoncpp)
depth=${DEPTH:-25}
peers=${PEERS-wget}
for site_kind in "${sites[@]}"; do
  case $site_kind in
    fixture | legacy | script | python | mkdocs | jsoncpp) ;;
    *)
      echo "usage: $0 [fixture|legacy|script|python|mkdocs|jsoncpp ...]" >&2
      exit 2
      ;;
  esac
done

. "$repo/bench/site_server.sh"
needs=(nginx:nginx chromium:chromium python3:python3)
[ -n "$peers" ] && needs+=(wget:wget)
for site_kind in "${sites[@]}"; do
  case $site_kind in
    python) needs+=(/usr/share/doc/python3.11/html/index.html:python3.11-doc) ;;
    mkdocs) needs+=(/usr/share/doc/mkdocs/html/index.html:mkdocs-doc) ;;
    jsoncpp) needs+=("$jsoncpp_doc_html/index.html:libjsoncpp-doc") ;;
  esac
done
bench_install "${needs[@]}"
vask=$(bench_find_program quorrel-vask "${QUORREL_VASK:-}")
checker=$repo/scripts/check_offline_copy.py
search_checker=$repo/scripts/check_served_search.py
bench_isolate "$@"

# A free port of 127.0.0.1 for the site; sets `port`.
pick_port() {
  port=
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 40000))
    port_in_use "$port" || return 0
  done
  echo "no free port found" >&2
  return 1
}

# The start file of a copy in `folder` made by `program`.
start_page_of() {
  local program=$1 folder=$2
  if [ "${program%-render}" = quorrel ]; then
    local line
    line=$(grep -a 'Offline Copy Start Page: ' "$folder/qr.log" | tail -1 | tr -d '\r')
    echo "$folder/${line#*Offline Copy Start Page: }"
  else
    echo "$folder/127.0.0.1:$port/index.html"
  fi
}

# The copy in FOLDER served by `quorrel-vask --serve` in a namespace with loopback alone: the
# walk of it from its start page PAGE (a file below FOLDER), and its search page SEARCH (a path
# below the start page's folder, with its query) asked for results of SELECTOR.
check_served() {
  local folder=$1 page=$2 search=$3 selector=$4
  local start=${page#"$folder"/}
  unshare -n bash -c '
    ip link set lo up
    "$1" --serve "$2" --port 8000 > /dev/null &
    server=$!
    for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/8000) 2> /dev/null && break; sleep 0.1; done
    url=http://127.0.0.1:8000
    echo "walk: $(python3 "$3" --site "$url" "$url/$4" | tail -1)"
    echo "search: $(python3 "$5" "$url/$(dirname "$4")/$6" "$7" | tail -1)"
    kill -INT "$server"
    wait "$server"
  ' _ "$vask" "$folder" "$checker" "$start" "$search_checker" "$search" "$selector" || true
}

results=()
for site_kind in "${sites[@]}"; do
  bench_stop_nginx
  pick_port
  nginx_server_lines=
  case $site_kind in
    fixture) bench_fixture_site "$port" ;;
    legacy) bench_fixture_site "$port" legacy_site ;;
    script) bench_fixture_site "$port" script_site ;;
    python) site=/usr/share/doc/python3.11/html ;;
    mkdocs) site=/usr/share/doc/mkdocs/html ;;
    jsoncpp) site=$jsoncpp_doc_html ;;
  esac
  menu=()
  [ "$site_kind" = jsoncpp ] && menu=(--menu '#main-menu')
  programs=(quorrel)
  case $site_kind in
    script | jsoncpp) programs+=(quorrel-render) ;;
    *) if [ "${RENDER:-0}" = 1 ]; then programs+=(quorrel-render); fi ;;
  esac
  if ! bench_start_nginx "$port"; then
    echo "nginx did not start; see $work/nginx/logs" >&2
    KEEP=1
    exit 1
  fi
  url="http://127.0.0.1:$port/"
  origin="http://127.0.0.1:$port"

  echo "== $site_kind: online, $url" >&2
  online=$(python3 "$checker" --site "$origin" "${menu[@]}" --json "$work/$site_kind-online.json" "$url" || true)
  echo "$online" >&2
  results+=("$site_kind online: $online")

  for program in "${programs[@]}" $peers; do
    folder=$work/$site_kind-$program
    rm -rf "$folder"
    mkdir -p "$folder"
    start=$(date +%s%N)
    case $program in
      quorrel) (cd "$folder" && "$vask" --offline-copy --no-pauses -q -d "$depth" \
        --jobs "${JOBS:-1}" "$url") || true ;;
      quorrel-render) (cd "$folder" && "$vask" --offline-copy --render --no-pauses -q \
        -d "$depth" --jobs "${JOBS:-1}" "$url") || true ;;
      wget) (cd "$folder" && wget -q -r -l "$depth" -p -k -E "$url") || true ;;
    esac
    seconds=$(awk -v s="$start" -v e="$(date +%s%N)" 'BEGIN { printf "%.2f", (e - s) / 1e9 }')
    # The pages the crawl stored, and its time for each.
    stored=$(find "$folder" -type f \( -name '*.html' -o -name '*.htm' -o -name '*.xhtml' \) | wc -l)
    timing=$(awk -v t="$seconds" -v n="$stored" \
      'BEGIN { printf "%s s, %d pages stored, %.3f s a page", t, n, n ? t / n : 0 }')
    page=$(start_page_of "$program" "$folder")
    echo "== $site_kind: $program's copy ($timing), $page" >&2
    # No interface at all, not even loopback: the copy alone.
    copy=$(unshare -n python3 "$checker" --site "$origin" "${menu[@]}" --root "$folder" \
      --online "$work/$site_kind-online.json" --json "$work/$site_kind-$program.json" -v \
      "$page" || true)
    echo "$copy" >&2
    results+=("$site_kind $program ($timing): ${copy##*$'\n'}")
    if [ "$program" = quorrel ] && [ "$site_kind" = python ]; then
      echo "== $site_kind: $program's copy served by quorrel-vask --serve" >&2
      served=$(check_served "$folder" "$page" "search.html?q=tutorial" "ul.search li")
      echo "$served" >&2
      while IFS= read -r line; do results+=("$site_kind $program served, $line"); done <<< "$served"
    fi
  done
done

echo
printf '%s\n' "${results[@]}"
