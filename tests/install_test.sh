#!/usr/bin/env bash
# Installs a built tree into a scratch prefix and checks what a desktop and `man` will see:
# both programs, the man pages (rendered without a single warning, every option an entry of its
# own, every example apart), the desktop entry (accepted by desktop-file-validate, naming the
# installed program and icon), the PNG icons at their sizes, and the licence and changelog. Then
# builds the Debian package from the same tree and checks it with lintian. Programs are not run:
# this is about the install tree and the package alone.
# Usage: tests/install_test.sh BUILD-DIR app|no-app ICON-SIZE ...
set -uo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:?build folder}
mode=${2:?app or no-app}
shift 2
icon_sizes=("$@")

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
# man-db drops root privileges to its own user before it reads a page.
chmod 755 "$prefix"

if ! cmake --install "$build_dir" --prefix "$prefix" >"$prefix/install.log" 2>&1; then
  cat "$prefix/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi

check_program() {
  [ -f "$prefix/bin/$1" ] && [ -x "$prefix/bin/$1" ] || fail "bin/$1 is not an installed program"
}

# The page rendered as `man` shows it on an 80-column terminal; fails on any warning.
render_man_page() {
  local page=$1 warnings
  warnings=$(LC_ALL=C MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man reports on $(basename "$page"): $warnings"
  LC_ALL=C MANWIDTH=80 MANPAGER=cat man -l "$page" 2>/dev/null
}

check_man_page() {
  local page=$prefix/share/man/man1/quorrel-vask.1.gz
  if [ ! -f "$page" ]; then
    fail "share/man/man1/quorrel-vask.1.gz is missing"
    return
  fi
  local rendered
  rendered=$(render_man_page "$page")
  local section
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES COPYRIGHT; do
    grep -qx "$section" <<<"$rendered" || fail "quorrel-vask.1 has no $section section"
  done
  # Every option of quorrel-vask, as an entry of the OPTIONS list: its own line at the indent of
  # an entry, not words run into the entry before it.
  local option
  for option in "-d N, --depth N" --no-sources --no-images --flat "--ext LIST" \
                "-P DIR, --directory-prefix DIR" --no-pauses --https \
                "-U AGENT, --user-agent AGENT" "--header LINE" "--load-cookies FILE" \
                "--save-cookies FILE" --keep-session-cookies --no-cookies \
                "--user USER, --password PASSWORD" --no-netrc --no-proxy "--ca-certificate FILE" \
                --no-check-certificate --offline-copy "--max-file-size SIZE" "--max-time SECONDS" \
                "--max-urls N" "--quota SIZE" --update "-c, --continue" "-nc, --no-clobber" \
                "-i, --input-file FILE" --spider "-q, --quiet" "-h, --help" --version; do
    grep -qE -- "^ {7}${option}( |$)" <<<"$rendered" || fail "quorrel-vask.1 does not list $option"
  done
  local file
  for file in webpages.ini extentions.ini qr.log DOWNLOADS; do
    grep -qE "^ {7}${file}( |$)" <<<"$rendered" || fail "quorrel-vask.1 does not list the file $file"
  done
  local status
  for status in 0 1 2 4 5 6 8 130; do
    grep -qE "^ {7}${status} " <<<"$rendered" || fail "quorrel-vask.1 does not list exit status $status"
  done
  # Justified lines spread their words with more than one blank, and the phrase may be broken
  # across lines wherever the filling falls: read the page as one line.
  tr -s ' \n' '  ' <<<"$rendered" | grep -q "lower-numbered exit codes take precedence" ||
    fail "quorrel-vask.1 does not say which exit status wins"
  # Every example command stands apart: a display of its own, with a blank line before and after.
  local examples
  examples=$(sed -n '/^EXAMPLES$/,/^[A-Z]/p' <<<"$rendered")
  [ "$(grep -c '^ \{14\}quorrel-vask' <<<"$examples")" -ge 3 ] ||
    fail "quorrel-vask.1 has fewer than three examples"
  # (14 blanks written out: mawk has no interval expressions)
  awk '/^              quorrel-vask/ {
         if (previous != "") bad = bad "\n" $0
         command = 1; previous = $0; next
       }
       command && $0 != "" { bad = bad "\n" $0 }
       { command = 0; previous = $0 }
       END { if (bad != "") { print bad; exit 1 } }' <<<"$examples" >/dev/null ||
    fail "quorrel-vask.1 runs an example into another or into its text"
}

check_window_man_page() {
  local page=$prefix/share/man/man1/quorrel.1.gz
  if [ ! -f "$page" ]; then
    fail "share/man/man1/quorrel.1.gz is missing"
    return
  fi
  local rendered section
  rendered=$(render_man_page "$page")
  for section in NAME SYNOPSIS DESCRIPTION FILES COPYRIGHT "SEE ALSO"; do
    grep -qx "$section" <<<"$rendered" || fail "quorrel.1 has no $section section"
  done
}

# The licence: the copyright file holds the MIT License (Debian's Expat) with the very text of
# LICENSE; the changelog names the package's version.
check_licence_and_changelog() {
  local doc=$prefix/share/doc/quorrel
  if [ ! -f "$doc/copyright" ]; then
    fail "share/doc/quorrel/copyright is missing"
  else
    grep -qx 'License: Expat' "$doc/copyright" || fail "the copyright file names no Expat (MIT) licence"
    local packaged original
    # The stand-alone licence paragraph, its lines unindented and its " ." lines empty again.
    packaged=$(awk 'previous == "" && $0 == "License: Expat" { on = 1; previous = $0; next }
                    on { print } { previous = $0 }' "$doc/copyright" |
               sed -e 's/^ //' -e 's/^\.$//')
    original=$(sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE")
    [ "$packaged" = "$original" ] || fail "the copyright file's licence text differs from LICENSE"
    grep -qx 'MIT License' "$source_dir/LICENSE" || fail "LICENSE is not the MIT License"
  fi
  if [ ! -f "$doc/changelog.gz" ]; then
    fail "share/doc/quorrel/changelog.gz is missing"
  else
    local version
    version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION \(.*\))$/\1/p' "$build_dir/CPackConfig.cmake" | tr -d '"')
    gzip -dc "$doc/changelog.gz" | head -1 | grep -q "^quorrel ($version) " ||
      fail "changelog.gz does not begin with version $version"
  fi
}

# The Debian package of the same tree, built into the scratch folder, as lintian judges it:
# no error and no warning. The project has no mail address of its own, so the placeholder's
# two tags are let pass (a publisher sets QUORREL_PACKAGE_CONTACT).
check_package() {
  if ! (cd "$prefix" && cpack -G DEB -B "$prefix/package" --config "$build_dir/CPackConfig.cmake") \
      >"$prefix/cpack.log" 2>&1; then
    cat "$prefix/cpack.log" >&2
    fail "cpack -G DEB"
    return
  fi
  local deb
  deb=$(ls "$prefix"/package/quorrel_*.deb 2>/dev/null | head -1)
  [ -n "$deb" ] || { fail "cpack made no .deb"; return; }
  local report
  report=$(lintian --fail-on error,warning \
             --suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog "$deb" 2>&1 |
           grep -v '^running with root privileges')
  [ -z "$report" ] || fail "lintian on $(basename "$deb"): $report"
}

# The width and height in a PNG's IHDR chunk, after checking the signature.
png_size() {
  local signature
  signature=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
  [ "$signature" = 89504e470d0a1a0a ] || return 1
  od -An -tu1 -j16 -N8 "$1" |
    awk '{ printf "%dx%d\n", (($1*256+$2)*256+$3)*256+$4, (($5*256+$6)*256+$7)*256+$8 }'
}

check_icons() {
  local size icon
  for size in "${icon_sizes[@]}"; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/quorrel.png
    if [ ! -f "$icon" ]; then
      fail "icon ${size}x${size} is missing"
      continue
    fi
    [ "$(png_size "$icon")" = "${size}x${size}" ] ||
      fail "icon ${size}x${size} is not a ${size}x${size} PNG: $(png_size "$icon" || echo 'not a PNG')"
  done
}

check_desktop_entry() {
  local entry=$prefix/share/applications/quorrel.desktop
  if [ ! -f "$entry" ]; then
    fail "share/applications/quorrel.desktop is missing"
    return
  fi
  local report
  report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects quorrel.desktop"
  [ -z "$report" ] || fail "desktop-file-validate on quorrel.desktop: $report"

  local exec icon
  exec=$(sed -n 's/^Exec=//p' "$entry")
  icon=$(sed -n 's/^Icon=//p' "$entry")
  grep -qx 'Name=Quorrel' "$entry" || fail "quorrel.desktop is not named Quorrel"
  grep -qx 'Categories=Network;.*' "$entry" || fail "quorrel.desktop is not in the Network category"
  grep -q '^Comment=.' "$entry" || fail "quorrel.desktop has no comment"
  # The entry starts the window through its launcher, which runs the quorrel beside it.
  [ "$exec" = quorrel-launcher ] && [ -x "$prefix/bin/$exec" ] ||
    fail "quorrel.desktop starts '$exec', not the installed quorrel-launcher"
  [ "$icon" = quorrel ] && [ -f "$prefix/share/icons/hicolor/32x32/apps/$icon.png" ] ||
    fail "quorrel.desktop names the icon '$icon', which is not installed"
}

check_program quorrel-vask
check_man_page
check_licence_and_changelog
if [ "$mode" = app ]; then
  check_program quorrel
  check_program quorrel-launcher
  check_window_man_page
  [ -f "$prefix/share/man/man1/quorrel-launcher.1.gz" ] ||
    fail "share/man/man1/quorrel-launcher.1.gz does not lead to a man page"
  check_icons
  check_desktop_entry
else
  # Without the window program there is nothing for a menu entry to start.
  [ ! -e "$prefix/share/applications/quorrel.desktop" ] ||
    fail "a desktop entry is installed without the window program"
fi

check_package

if [ "$failures" -ne 0 ]; then
  echo "$failures install check(s) failed" >&2
  exit 1
fi
echo "install tree: all checks passed"
