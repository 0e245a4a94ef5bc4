#!/usr/bin/env bash
# Screenshots of the window program after a crawl of a small local site, on a virtual X server.
#
# Serves a tiny site with python3 -m http.server on 127.0.0.1, runs the window program under
# xvfb-run in a fresh directory whose webpages.ini names the site, presses "Start Vasking" from
# the keyboard, waits for the run to end and captures the window; then closes it, captures the
# About box and checks that the program ends once the box is dismissed.
#
# Usage: scripts/screenshot.sh [build-folder] [output-directory]
# Needs xvfb-run, xdotool and ImageMagick's import (scripts/install-deps.sh xdotool imagemagick).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=$(mkdir -p "${2:-$build}" && cd "${2:-$build}" && pwd)
program="$build/quorrel"
for tool in xvfb-run xdotool import python3; do
  command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is missing" >&2; exit 1; }
done
[ -x "$program" ] || { echo "screenshot.sh: $program is not built" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The site: a start page linking to three pages and two images, and a link to a page that is
# gone, whose 404 the window counts in the line beside "STOP !".
site="$work/site"
mkdir -p "$site/docs"
gif=$'GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;'
printf '%s' "$gif" >"$site/logo.gif"
printf '%s' "$gif" >"$site/docs/figure.gif"
cat >"$site/index.html" <<'HTML'
<html><body><img src="logo.gif">
<a href="about.html">About</a> <a href="docs/guide.html">Guide</a>
</body></html>
HTML
echo '<html><body><a href="index.html">Home</a></body></html>' >"$site/about.html"
echo '<html><body><img src="figure.gif"><a href="faq.html">FAQ</a> <a href="old.html">Old</a></body></html>' >"$site/docs/guide.html"
echo '<html><body>Questions and answers</body></html>' >"$site/docs/faq.html"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
  sleep 0.1
done

run="$work/run"
mkdir -p "$run"
echo "http://127.0.0.1:$port/index.html" >"$run/webpages.ini"

cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
# Runs inside the virtual X session, in the run directory.
set -euo pipefail
program=$1 out=$2
"$program" >quorrel.out 2>&1 &
pid=$!
window=$(xdotool search --sync --onlyvisible --name '^Quorrel' | head -1)
sleep 1
# The focus starts in the object list; Tab moves it to "Start Vasking", Space presses it.
xdotool windowfocus --sync "$window"
xdotool key Tab space
for _ in $(seq 300); do
  grep -q "Ending Vask Thread" qr.log 2>/dev/null && break
  sleep 0.1
done
sleep 0.5
echo "caption: $(xdotool getwindowname "$window")"
import -window "$window" "$out/quorrel-window.png"
# Closing shows the About box; dismissing it ends the program.
xdotool windowfocus --sync "$window"
xdotool key Escape
about=$(xdotool search --sync --onlyvisible --name '^About Quorrel$' | head -1)
sleep 0.5
import -window "$about" "$out/quorrel-about.png"
xdotool windowfocus --sync "$about"
xdotool key Return
for _ in $(seq 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "the program did not end after the About box" >&2
  kill "$pid"
  exit 1
fi
wait "$pid" || true
SESSION
chmod +x "$work/session.sh"

(cd "$run" && xvfb-run -a -s "-screen 0 1024x768x24" "$work/session.sh" "$program" "$out")
echo "pages:"; sed 's/^/  /' "$run/webpages.ini"
echo "log:"; sed 's/^/  /' "$run/qr.log"
echo "files:"; (cd "$run" && find . -type f ! -name '*.ini' ! -name qr.log ! -name quorrel.out | sort | sed 's/^/  /')
echo "screenshots: $out/quorrel-window.png $out/quorrel-about.png"
