#!/usr/bin/env bash
# Installs a built tree into a scratch prefix and checks what a desktop and `man` will see:
# both programs, the man page (rendered without a single warning), the desktop entry (accepted
# by desktop-file-validate, naming the installed program and icon) and the PNG icons at their
# sizes. Programs are not run: this is about the install tree alone.
# Usage: tests/install_test.sh BUILD-DIR app|no-app ICON-SIZE ...
set -uo pipefail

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

check_man_page() {
  local page=$prefix/share/man/man1/quorrel-vask.1
  if [ ! -f "$page" ]; then
    fail "share/man/man1/quorrel-vask.1 is missing"
    return
  fi
  local warnings
  warnings=$(LC_ALL=C MANWIDTH=80 MANPAGER=cat man --warnings=w -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man reports on quorrel-vask.1: $warnings"

  local rendered
  rendered=$(LC_ALL=C MANWIDTH=80 MANPAGER=cat man -l "$page" 2>/dev/null)
  local section
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" EXAMPLES; do
    grep -qx "$section" <<<"$rendered" || fail "quorrel-vask.1 has no $section section"
  done
  # Every option of quorrel-vask, as an entry of the OPTIONS list.
  local option
  for option in "-d N, --depth N" --no-sources --no-images --flat "--ext LIST" --no-pauses \
                "-q, --quiet" "-h, --help" --version; do
    grep -qE "^ {7}${option}( |$)" <<<"$rendered" || fail "quorrel-vask.1 does not list $option"
  done
  local file
  for file in webpages.ini extentions.ini qr.log DOWNLOADS; do
    grep -qE "^ {7}${file}( |$)" <<<"$rendered" || fail "quorrel-vask.1 does not list the file $file"
  done
  local status
  for status in 0 2 130; do
    grep -qE "^ {7}${status} " <<<"$rendered" || fail "quorrel-vask.1 does not list exit status $status"
  done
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
  [ "$exec" = quorrel ] && [ -x "$prefix/bin/$exec" ] ||
    fail "quorrel.desktop starts '$exec', not the installed quorrel"
  [ "$icon" = quorrel ] && [ -f "$prefix/share/icons/hicolor/32x32/apps/$icon.png" ] ||
    fail "quorrel.desktop names the icon '$icon', which is not installed"
}

check_program quorrel-vask
check_man_page
if [ "$mode" = app ]; then
  check_program quorrel
  check_icons
  check_desktop_entry
else
  # Without the window program there is nothing for a menu entry to start.
  [ ! -e "$prefix/share/applications/quorrel.desktop" ] ||
    fail "a desktop entry is installed without the window program"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures install check(s) failed" >&2
  exit 1
fi
echo "install tree: all checks passed"
