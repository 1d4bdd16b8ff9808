#!/usr/bin/env bash
# End-to-end smoke test of the real Pellmor.exe under Wine on a private virtual display: starts
# the program, opens examples/demo.rfa through the real "Open Archive" dialog, expands the tree,
# selects the folder "maps", checks that the window is alive and shows the folder's rows, and
# saves a picture of the window; then starts it again with the archive on its command line and
# checks that the tree shows it.
#
#   tests/smoke/smoke.sh [SCREENSHOT.png] [REPORT.xml] [PROGRAM]
#
# PROGRAM defaults to build/win32/Pellmor.exe.
# The picture defaults to build/smoke/screenshot.png; the report, when asked for, is a one-case
# GoogleTest-style XML file for the test summary. Every wait is bounded (SMOKE_TIMEOUT seconds for
# the whole run, default 300), and Wine is ended at the end in every case.
#
# The program is driven with xdotool: clicks only, since key presses do not reach Wine's windows
# without a window manager; text goes to the focused edit with `xdotool type`. Click positions
# are offsets from the top-left corner of the window they fall in. Nothing is timed: before each
# click the script polls, bounded, for what the click falls on (the window or dialog, the menu,
# the tree's line) to be there and drawn.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$root/build/wineprefix}"

if [ "${1:-}" != "--on-display" ]; then
  shot="$(realpath -m "${1:-$root/build/smoke/screenshot.png}")"
  report="${2:+$(realpath -m "$2")}"
  program="$(realpath -m "${3:-$root/build/win32/Pellmor.exe}")"
  mkdir -p "$(dirname "$shot")"
  [ -z "$report" ] || mkdir -p "$(dirname "$report")"
  # An earlier Wine session may still hold a desktop on another display.
  timeout 60 wineserver -w 2>/dev/null || true
  started=$(date +%s)
  status=0
  timeout --kill-after=10 "${SMOKE_TIMEOUT:-300}" \
    xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --on-display "$shot" "$program" || status=$?
  timeout 30 wineserver -k 2>/dev/null || true
  if [ -n "$report" ]; then
    seconds=$(( $(date +%s) - started ))
    failure=""
    [ "$status" -eq 0 ] || failure="<failure message=\"smoke test failed with status $status\"/>"
    cat >"$report" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="1" failures="$([ "$status" -eq 0 ] && echo 0 || echo 1)">
  <testsuite name="Smoke" tests="1">
    <testcase name="OpenDemoSelectFolder" classname="Smoke" time="$seconds">$failure</testcase>
  </testsuite>
</testsuites>
XML
  fi
  if [ "$status" -eq 0 ]; then
    echo "smoke: passed; screenshot $shot"
  else
    echo "smoke: FAILED (status $status)" >&2
  fi
  exit "$status"
fi

# --- on the private display ---
shot="$2"
exe="$3"
demo="$root/examples/demo.rfa"
work="$(mktemp -d)"
trap 'timeout 30 wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

fail() {
  echo "smoke: $*" >&2
  import -window root "${shot%.png}-failed.png" 2>/dev/null || true
  exit 1
}
[ -f "$exe" ] || fail "no $exe (run make win32)"
[ -f "$demo" ] || fail "no $demo"

# Runs "$@" until it succeeds, at most $1 seconds; its output is the command's last output.
wait_for() {
  local limit=$1
  shift
  local until=$(( $(date +%s) + limit ))
  while :; do
    if "$@" 2>/dev/null; then return 0; fi
    [ "$(date +%s)" -lt "$until" ] || return 1
    sleep 0.2
  done
}
window_named() { xdotool search --onlyvisible --name "$1" | head -n 1 | grep .; }
no_window_named() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
# A popup menu of the program: a visible window of its own without a name, larger than the 1 x 1
# helper windows that Wine keeps.
menu_open() {
  local id
  for id in $(xdotool search --onlyvisible --classname '^pellmor\.exe$'); do
    [ -z "$(xdotool getwindowname "$id")" ] || continue
    eval "$(xdotool getwindowgeometry --shell "$id")"
    [ "$WIDTH" -le 1 ] || return 0
  done
  return 1
}
menu_closed() { ! menu_open; }
# Geometry of a window into X, Y, WIDTH, HEIGHT.
geometry() { eval "$(xdotool getwindowgeometry --shell "$1")"; }
# A click at a screen position; what it leads to is waited for by the caller.
click() { xdotool mousemove --sync "$1" "$2" click 1; }
# Mean and least brightness (0 black, 1 white) of a rectangle of the screen: a pane with rows in
# it is darker than an empty one, and drawn text has dark pixels.
brightness() {
  import -window root "$work/now.png"
  convert "$work/now.png" -crop "$3x$4+$1+$2" +repage -colorspace Gray -format "%[fx:${5:-mean}]" \
    info:
}
darker_than() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
# Whether a rectangle of the screen shows text or lines: some pixel well below white.
drawn() { darker_than "$(brightness "$1" "$2" "$3" "$4" minima)" 0.6; }

# Started from examples/, the open dialog shows the demo archive's folder.
(cd "$root/examples" && exec "$root/scripts/wine" "$exe") >"$work/wine.log" 2>&1 &
wine_pid=$!

main=$(wait_for 120 window_named '^Pellmor$') || fail "the main window did not appear"
geometry "$main"
mx=$X my=$Y mw=$WIDTH mh=$HEIGHT
echo "smoke: main window $mw x $mh at $mx, $my"
# The menu bar is drawn once the window is ready for clicks; the list is still empty then.
wait_for 30 drawn "$mx" "$my" 60 18 || fail "the main window's menu bar was not drawn"
empty_list=$(brightness $((mx + 270)) $((my + 45)) 300 80)

# File, "Open Rfa"; the menu may need a second try while the window settles.
dialog=""
for attempt in 1 2 3; do
  click $((mx + 15)) $((my + 9))
  if wait_for 10 menu_open; then
    click $((mx + 46)) $((my + 30))
    if dialog=$(wait_for 15 window_named '^Open Archive$'); then break; fi
  fi
  click $((mx + mw / 2)) $((my + mh / 2))  # closes a menu left open
  wait_for 10 menu_closed || true
done
[ -n "$dialog" ] || fail "the Open Archive dialog did not appear"
geometry "$dialog"
dx=$X dy=$Y dw=$WIDTH dh=$HEIGHT
echo "smoke: open dialog $dw x $dh at $dx, $dy"
# Its buttons are drawn once it takes clicks.
wait_for 30 drawn $((dx + dw - 100)) $((dy + dh - 90)) 80 30 ||
  fail "the Open Archive dialog was not drawn"

# The file name box, then the Open button. Key and button events reach the dialog in the order
# they were sent, so the typed name is in the box before the button is pressed.
path="Z:${demo//\//\\}"
click $((dx + 236)) $((dy + 188))
xdotool type --delay 30 "$path"
click $((dx + dw - 61)) $((dy + dh - 77))
if ! wait_for 20 no_window_named '^Open Archive$'; then
  click $((dx + dw - 61)) $((dy + dh - 77))
  wait_for 20 no_window_named '^Open Archive$' || fail "the Open Archive dialog did not close"
fi
kill -0 "$wine_pid" 2>/dev/null || fail "Pellmor ended after opening the archive"

# Expand the root and "maps", then select "maps": its sub-folders and files fill the list. Each
# line of the tree is waited for before it is clicked.
wait_for 30 drawn $((mx + 10)) $((my + 22)) 200 12 || fail "the tree shows no root"
click $((mx + 16)) $((my + 28))
wait_for 30 drawn $((mx + 40)) $((my + 38)) 160 12 || fail "the tree shows no folder below the root"
click $((mx + 34)) $((my + 44))
wait_for 30 drawn $((mx + 40)) $((my + 86)) 160 12 || fail "the tree shows nothing below \"maps\""
click $((mx + 78)) $((my + 44))
filled() { darker_than "$(brightness $((mx + 270)) $((my + 45)) 300 80)" "$empty_list"; }
if ! wait_for 10 filled; then
  click $((mx + 78)) $((my + 44))
  wait_for 10 filled || fail "the list shows no rows after selecting a folder"
fi
echo "smoke: list brightness empty $empty_list, now $(brightness $((mx + 270)) $((my + 45)) 300 80)"

# Alive: the process runs and its window is still there and answers.
kill -0 "$wine_pid" 2>/dev/null || fail "Pellmor is no longer running"
window_named '^Pellmor$' >/dev/null || fail "the main window is gone"
import -window root "$work/final.png"
convert "$work/final.png" -crop "${mw}x${mh}+${mx}+${my}" +repage "$shot"
echo "smoke: saved $shot"

# Started again with the archive on its command line, as Explorer's "Open" and "Open with"
# start it: the tree shows the archive at once, without the dialog.
timeout 30 wineserver -k 2>/dev/null || true
timeout 30 wineserver -w 2>/dev/null || true
(cd "$work" && exec "$root/scripts/wine" "$exe" "$demo") >"$work/wine-argument.log" 2>&1 &
wine_pid=$!
main=$(wait_for 120 window_named '^Pellmor$') ||
  fail "the main window did not appear when started with an archive"
geometry "$main"
wait_for 30 drawn $((X + 10)) $((Y + 22)) 200 12 ||
  fail "the tree does not show the archive named on the command line"
echo "smoke: started with $demo on the command line, the tree shows it"
