# Shared by the benchmark scripts: installs what is missing, finds the runner, moves the script
# into a network namespace of its own with loopback only, generates the test site and serves it
# with an nginx of its own on a free loopback port. Source it, install what the script needs,
# then call bench_isolate "$@": from there on the script runs in the namespace, with a temporary
# folder `work` and an EXIT trap that stops that nginx and removes the folder (KEEP=1 keeps it).

# Where Debian's cmake-doc, python3.11-doc and libjsoncpp-doc packages put their HTML manuals.
cmake_doc_html=/usr/share/doc/cmake-data/html
python_doc_html=/usr/share/doc/python3.11/html
jsoncpp_doc_html=/usr/share/doc/libjsoncpp-doc

# Installs the Debian packages whose commands (or, for an absolute path, files) are missing:
# bench_install COMMAND:PACKAGE ...
bench_install() {
  local missing=() item command package
  for item in "$@"; do
    command=${item%%:*}
    package=${item#*:}
    if [ "${command:0:1}" = / ]; then
      [ -e "$command" ] || missing+=("$package")
    elif ! command -v "$command" >/dev/null 2>&1 && [ ! -x "/usr/sbin/$command" ]; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends \
    "${missing[@]}" >&2
}

# The newest build of a program of the repository, or $2 when set: bench_find_program NAME VALUE
bench_find_program() {
  local name=$1 found=${2:-} candidate
  if [ -z "$found" ]; then
    for candidate in "$repo/build-bench/$name" "$repo/build/$name" "$repo/build-bench/bench/$name"; do
      if [ -x "$candidate" ] && { [ -z "$found" ] || [ "$candidate" -nt "$found" ]; }; then
        found=$candidate
      fi
    done
  fi
  if [ -z "$found" ] || [ ! -x "$found" ]; then
    echo "$name not found: build it (scripts/build.sh build-bench -DQUORREL_BUILD_BENCH=ON)" >&2
    return 1
  fi
  echo "$(cd "$(dirname "$found")" && pwd)/$(basename "$found")"
}

# Nothing a benchmark crawls may reach beyond this machine: a real manual links other hosts, and
# a crawler (quorrel-vask or a peer) that looks one up would ask the machine's resolver, and
# might then fetch from it. So every crawl runs in a network namespace of its own whose only
# interface is loopback, and the site's nginx runs there with it. bench_isolate "$@" executes
# the script again inside such a namespace (`unshare -n`, or `unshare -r -n`, a user namespace
# too, when not run as root), unless it is in one already; there it brings loopback up and makes
# the temporary folder. Call it once what the script needs is installed: apt-get needs the
# network, and inside the namespace the script finds everything there and installs nothing.
bench_isolate() {
  bench_install ip:iproute2 unshare:util-linux
  if ! bench_loopback_only; then
    if [ "${QUORREL_BENCH_ISOLATED:-0}" = 1 ]; then
      echo "the network namespace of the benchmark holds more than loopback" >&2
      exit 1
    fi
    local unshare=(unshare -n)
    [ "$(id -u)" -eq 0 ] || unshare=(unshare -r -n)
    if ! "${unshare[@]}" true 2>/dev/null; then
      echo "cannot make a network namespace (${unshare[*]}): run as root, or allow user" \
        "namespaces; nothing is crawled outside one" >&2
      exit 1
    fi
    exec env QUORREL_BENCH_ISOLATED=1 "${unshare[@]}" -- "$BASH" "$0" "$@"
  fi
  ip link set lo up
  bench_make_work
}

# True when the only network interface this process sees is loopback.
bench_loopback_only() { [ "$(ip -o link show | awk -F': ' '{ print $2 }')" = lo ]; }

nginx_pid=
python_pid=
bench_make_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/quorrel-bench-XXXXXX")
  trap bench_cleanup EXIT
  trap 'exit 130' INT TERM
}
bench_cleanup() {
  bench_stop_nginx
  if [ -n "$python_pid" ]; then
    kill "$python_pid" 2>/dev/null || true
    wait "$python_pid" 2>/dev/null || true
  fi
  if [ "${KEEP:-0}" = 1 ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}

bench_stop_nginx() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=
  fi
}

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# "USER SYS PEAK_KB" from a report of GNU `time -v`: the CPU seconds and the peak memory.
bench_time_figures() {
  awk -F': ' '/User time \(seconds\)/ { u = $2 } /System time \(seconds\)/ { s = $2 }
    /Maximum resident set size/ { p = $2 } END { print u, s, p }' "$1"
}

# Files a crawl wrote in FOLDER; the activity log and the run's lock file are no fetched files.
bench_count_files() { find "$1" -type f ! -path "$1/qr.log" ! -path "$1/qr.lock" | wc -l; }

# Runs "${cmd[@]}" in FOLDER, made afresh, under GNU time (its report in $work/time.txt), with
# its stderr into ERR (default: nowhere); prints "wall_seconds cpu_seconds peak_kb files".
bench_timed_run() {
  local folder=$1 err=${2:-/dev/null} start end user sys peak files
  rm -rf "$folder"
  mkdir -p "$folder"
  start=$(date +%s%N)
  (cd "$folder" && /usr/bin/time -v -o "$work/time.txt" "${cmd[@]}" >/dev/null 2>"$err") || true
  end=$(date +%s%N)
  read -r user sys peak < <(bench_time_figures "$work/time.txt")
  files=$(bench_count_files "$folder")
  awk -v s="$start" -v e="$end" -v u="$user" -v y="$sys" -v p="$peak" -v f="$files" \
    'BEGIN { printf "%.4f %.3f %d %d\n", (e - s) / 1e9, u + y, p, f }'
}

# About 3 KB of prose for a generated page: ten paragraphs, each on a line of its own.
bench_page_prose() {
  local paragraph="<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor \
  incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation \
  ullamco laboris nisi ut aliquip ex ea commodo consequat. Duis aute irure dolor in reprehenderit \
  in voluptate velit esse cillum dolore eu fugiat nulla pariatur.</p>"
  local _
  for _ in 1 2 3 4 5 6 7 8 9 10; do printf '%s\n' "$paragraph"; done
}

# The site in $work/site: an index linking PAGES pages, each page about 3 KB of prose, one
# image and a link home. Sets `expected` to the number of files, 2 * PAGES + 1.
bench_generate_site() {
  local pages=$1 i
  site=$work/site
  mkdir -p "$site"
  local text
  text=$(bench_page_prose)$'\n'
  # A 1x1 GIF, padded with a comment block to about 1 KB so images are not trivially small.
  local gif_head='GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xfe\xff'
  local gif_pad=$(printf '%*s' 255 '' | tr ' ' 'x')
  local gif_tail='\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;'
  # As a printf format, so each image is written without starting a process.
  local gif="$gif_head$gif_pad\xff$gif_pad\xff$gif_pad\xff$gif_pad$gif_tail"

  {
    echo "<html><head><title>Index</title></head><body><h1>Index</h1>"
    for ((i = 1; i <= pages; i++)); do echo "<a href=\"p$i.html\">Page $i</a><br>"; done
    echo "</body></html>"
  } > "$site/index.html"
  for ((i = 1; i <= pages; i++)); do
    printf '<html><head><title>Page %d</title></head><body><h1>Page %d</h1>\n<img src="i%d.gif">\n%s<a href="/">Home</a></body></html>\n' \
      "$i" "$i" "$i" "$text" > "$site/p$i.html"
    printf "$gif" > "$site/i$i.gif"
  done
  expected=$((2 * pages + 1))
}

# $work/site with an index page linking one object of MIB MiB of random bytes, big.zip (an
# extension of the default list, so quorrel-vask takes it for an object). Sets `expected` to 2
# and `large_name` to the object's name.
bench_generate_large_site() {
  local mib=$1
  site=$work/site
  large_name=big.zip
  mkdir -p "$site"
  echo "<html><head><title>Large</title></head><body><a href=\"$large_name\">the object</a></body></html>" \
    > "$site/index.html"
  head -c "$((mib * 1048576))" /dev/urandom > "$site/$large_name"
  expected=2
}

# The cmake-doc manual, served where the package put it. Sets `expected` to its file count.
bench_use_cmake_doc() {
  site=$cmake_doc_html
  expected=$(find "$site" -type f | wc -l)
}

# The Python 3.11 manual, served where the package put it. Sets `expected` to its file count.
bench_use_python_doc() {
  site=$python_doc_html
  expected=$(find "$site" -type f | wc -l)
}

# The site in $work/site three levels deep: an index linking SECTIONS section pages (one for
# every 100 pages), each linking its 100 pages (about 3 KB of prose each, one image, a link to
# its section and home). Sets `expected` to the number of files, 1 + SECTIONS + 2 * PAGES.
bench_generate_tree_site() {
  local pages=$1 per=100 i s
  local sections=$(((pages + per - 1) / per))
  site=$work/site
  mkdir -p "$site"
  local text
  text=$(bench_page_prose)$'\n'
  local gif='GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xfe\x10bench tree image\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;'
  {
    echo "<html><head><title>Index</title></head><body><h1>Index</h1>"
    for ((s = 1; s <= sections; s++)); do echo "<a href=\"s$s/index.html\">Section $s</a><br>"; done
    echo "</body></html>"
  } > "$site/index.html"
  for ((s = 1; s <= sections; s++)); do
    mkdir -p "$site/s$s"
    {
      echo "<html><head><title>Section $s</title></head><body><h1>Section $s</h1>"
      for ((i = (s - 1) * per + 1; i <= s * per && i <= pages; i++)); do
        echo "<a href=\"p$i.html\">Page $i</a><br>"
      done
      echo "<a href=\"/\">Home</a></body></html>"
    } > "$site/s$s/index.html"
    for ((i = (s - 1) * per + 1; i <= s * per && i <= pages; i++)); do
      printf '<html><head><title>Page %d</title></head><body><h1>Page %d</h1>\n<img src="i%d.gif">\n%s<a href="index.html">Section</a> <a href="/">Home</a></body></html>\n' \
        "$i" "$i" "$i" "$text" > "$site/s$s/p$i.html"
      printf "$gif" > "$site/s$s/i$i.gif"
    done
  done
  expected=$((1 + sections + 2 * pages))
}

# The nginx lines of a hand-made site's routes.txt (tests/offline_site, tests/legacy_site): a
# location per redirect, per path with a query a location that rewrites each query named to its
# file, and per path with a type of its own a location that answers with it.
bench_fixture_server_lines() {
  local routes=${1:-$repo/tests/offline_site/routes.txt}
  awk '
    $1 == "redirect" { printf "location = %s { return %s %s; }\n", $2, $3, $4 }
    $1 == "type" {
      type = $0
      sub(/^type[ \t]+[^ \t]+[ \t]+/, "", type)
      printf "location = %s { types { } default_type \"%s\"; }\n", $2, type
    }
    $1 == "query" {
      split($2, part, "?")
      rules[part[1]] = rules[part[1]] sprintf("if ($args = \"%s\") { rewrite ^ /%s last; } ", part[2], $3)
    }
    END { for (path in rules) printf "location = %s { %sreturn 404; }\n", path, rules[path] }
  ' "$routes"
}

# A hand-made site (tests/offline_site by default, or the folder FIXTURE of tests/), copied to
# $work/FIXTURE for a server on PORT: "@SITE@" and "@OTHER@" in its pages and style sheets become
# 127.0.0.1:PORT and localhost:PORT. Sets `site` and `nginx_server_lines` (its routes).
bench_fixture_site() {
  local port=$1 fixture=${2:-offline_site}
  site=$work/$fixture
  rm -rf "$site"
  cp -r "$repo/tests/$fixture/site" "$site"
  find "$site" -type f \( -name '*.html' -o -name '*.css' \) -exec \
    sed -i -e "s/@SITE@/127.0.0.1:$port/g" -e "s/@OTHER@/localhost:$port/g" {} +
  nginx_server_lines=$(bench_fixture_server_lines "$repo/tests/$fixture/routes.txt")
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

bench_start_nginx() {
  local port=$1 user_line= types_line='types { text/html html; image/gif gif; }'
  if [ "$(id -u)" -eq 0 ]; then user_line="user $(id -un) $(id -gn);"; fi
  # The full table where nginx brings one, so a manual's style sheets and scripts keep their
  # types; the generated site needs only its two.
  if [ -r /etc/nginx/mime.types ]; then types_line='include /etc/nginx/mime.types;'; fi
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
  $types_line
  default_type application/octet-stream;
  sendfile on;
  tcp_nodelay on;
  server {
    listen ${nginx_listen_address-127.0.0.1:}$port${nginx_listen_options:-};
    ${nginx_server_lines:-}
    root $site;
    index index.html;
  }
}
EOF
  "$(nginx_bin)" -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" \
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
  bench_stop_nginx
  return 1
}

# Serves $site on a free port of 127.0.0.1; sets `port` and `url`.
bench_serve_site() {
  local candidate
  port=
  for _ in $(seq 20); do
    candidate=$((20000 + RANDOM % 40000))
    port_in_use "$candidate" && continue
    if bench_start_nginx "$candidate"; then
      port=$candidate
      break
    fi
  done
  if [ -z "$port" ]; then
    echo "could not start nginx on a free port; see $work/nginx/logs" >&2
    KEEP=1
    return 1
  fi
  url="http://127.0.0.1:$port/"
}

# $site served by Python's own server, `python3 -m http.server`, on a free loopback port, in
# place of nginx; sets `port` and `url`. PROTOCOL is its --protocol: HTTP/1.0 (its default:
# every answer is HTTP/1.0 and the connection is closed after it) or HTTP/1.1 (connections kept
# open, each answer's header and body written apart, with Nagle's algorithm on).
bench_serve_site_python() {
  local protocol=${1:-HTTP/1.0} candidate
  port=
  for _ in $(seq 20); do
    candidate=$((20000 + RANDOM % 40000))
    port_in_use "$candidate" && continue
    python3 -m http.server --bind 127.0.0.1 --directory "$site" --protocol "$protocol" \
      "$candidate" >"$work/python-server.log" 2>&1 &
    python_pid=$!
    for _ in $(seq 50); do
      if port_in_use "$candidate"; then port=$candidate; break 2; fi
      kill -0 "$python_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$python_pid" 2>/dev/null || true
    wait "$python_pid" 2>/dev/null || true
    python_pid=
  done
  if [ -z "$port" ]; then
    echo "could not start python3 -m http.server on a free port; see $work/python-server.log" >&2
    KEEP=1
    return 1
  fi
  url="http://127.0.0.1:$port/"
}

nginx_bin() { command -v nginx 2>/dev/null || echo /usr/sbin/nginx; }
