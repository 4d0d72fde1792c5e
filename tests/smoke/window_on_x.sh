#!/usr/bin/env bash
# The real program on a real X display (Xvfb), as a person meets it: it
# starts with a home of its own, reads the demo catalog site this script
# serves on 127.0.0.1, shows an entry's README when its row and its tab are
# clicked, and closes with exit status 0. The window is photographed at 900 x 640 and
# at 1600 x 1000 into the build folder for a person to look at.
#
#   window_on_x.sh BUILD_DIR SOURCE_DIR
#
# Exits 77 (skipped) when Xvfb, xdotool or xwd is not installed. The clicks
# go where the row and the tab stand at 900 x 640: a change of the window's
# layout there moves them.
set -euo pipefail

build=$1
source=$2
for tool in Xvfb xdotool xwd; do
  if ! command -v "$tool" >/dev/null; then
    echo "window_on_x: $tool is not installed (scripts/install-deps installs it); skipped"
    exit 77
  fi
done

root=$(mktemp -d "${TMPDIR:-/tmp}/tovrik-smoke.XXXXXX")
shots="$build/artefacts/window-on-x"
mkdir -p "$shots" "$root/serve" "$root/state" "$root/home/.config" "$root/home/.local/share" \
  "$root/home/.cache"
pids=()
stop() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$root"
}
trap stop EXIT

# Waits up to a minute for a command to succeed: a guard against a hang,
# not a timing of anything.
until_true() {
  for _ in $(seq 300); do
    if "$@"; then return 0; fi
    sleep 0.2
  done
  echo "window_on_x: gave up waiting for: $*" >&2
  return 1
}

# The X display: Xvfb picks a free number and tells it.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1920x1200x24 -nolisten tcp >"$root/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 60 -u "$displayfd" number
export DISPLAY=":$number"

# The catalog site, on a port the system gives whose next one (the site's
# HTTPS port) is free too.
port=$(python3 -c '
import socket
while True:
    a = socket.socket()
    a.bind(("127.0.0.1", 0))
    b = socket.socket()
    try:
        b.bind(("127.0.0.1", a.getsockname()[1] + 1))
    except OSError:
        continue
    print(a.getsockname()[1])
    break
')
site="http://127.0.0.1:$port"
"$build/tests/tvk_demo_catalog" "$root/serve" "$site"
python3 -B "$source/tests/fixtures/catalog_site/catalog_site.py" --serve "$root/serve" \
  --port "$port" --state "$root/state" >"$root/site.log" 2>&1 &
pids+=($!)
until_true test -f "$root/state/ports.json"

# A profile of its own with the demo site added, and the window where the
# clicks below expect it. The program finds no Lazarus or compiler of the
# machine: its PATH holds nothing.
home="$root/home"
config="$home/Library/Application Support/tvk"
mkdir -p "$config" "$root/bin"
printf '["%s"]\n' "$site" >"$config/sites.json"
printf '[Window]\nLeft=0\nTop=0\nWidth96=900\nHeight96=640\n' >"$config/window.ini"

env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$root" PATH="$root/bin" QT_QPA_PLATFORM=xcb \
  TVK_TIMING=1 LSAN_OPTIONS="suppressions=$source/tests/smoke/lsan.supp:print_suppressions=0" \
  "$build/app/tovrik" >"$root/tovrik.log" 2>&1 &
program=$!
pids+=("$program")
until_true grep -q "Timing: window painted" "$root/tovrik.log"
window=$(xdotool search --sync --onlyvisible --pid "$program" | head -1)

# The catalog is read once the site has sent its index.
until_true grep -q "GET /catalog-index.json" "$root/site.log"
until_true grep -q "Timing: catalog of [1-9][0-9]* entries read" "$root/tovrik.log"
readme_asked() { grep -q "GET /api/catalog/1/readme" "$root/site.log"; }

# The window lays itself out and repaints on its own turn: a photograph is
# taken once two dumps in a row are the same.
settled() {
  xwd -silent -id "$window" -out "$root/next.xwd"
  if [ -f "$root/shot.xwd" ] && cmp -s "$root/shot.xwd" "$root/next.xwd"; then return 0; fi
  mv "$root/next.xwd" "$root/shot.xwd"
  return 1
}
photo() {
  xdotool windowsize "$window" "$1" "$2"
  rm -f "$root/shot.xwd"
  until_true settled
  python3 -B "$source/tests/smoke/xwd_to_png.py" "$root/shot.xwd" "$shots/window-$1x$2.png"
}

# The demo strings entry found with the search field, its row clicked, and
# its README tab clicked, where they stand at 900 x 640.
xdotool windowfocus --sync "$window"
xdotool type --delay 20 "DemoStrings"
until_true grep -q "Timing: 2 of 4 entries chosen" "$root/tovrik.log"
# On a busy machine a click can reach the window before it has laid out
# what the click is meant for, so both are clicked again until the README is
# asked for; a second click on the chosen row or the shown tab changes nothing.
row_and_tab() {
  xdotool mousemove --window "$window" 190 240 click 1
  xdotool mousemove --window "$window" 485 328 click 1
  readme_asked
}
until_true row_and_tab

photo 900 640
photo 1600 1000

# Closed as the end of a session closes it (SIGTERM): the window's own close
# rule runs and the program ends with status 0.
kill -TERM "$program"
status=0
wait "$program" || status=$?
if [ "$status" -ne 0 ]; then
  echo "window_on_x: the program ended with status $status" >&2
  cat "$root/tovrik.log" >&2
  exit 1
fi
if grep -q "ERROR" "$root/tovrik.log"; then
  cat "$root/tovrik.log" >&2
  exit 1
fi
echo "window_on_x: photographs in $shots"
