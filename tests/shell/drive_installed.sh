#!/usr/bin/env bash
# Runs an installed program on a private X server and types keys into it as a
# user would: drive_installed.sh PROGRAM FILE KEY... (the program starts as
# PROGRAM -- FILE, so FILE may begin with '-').
# Each KEY is an xdotool key name ("ctrl+a"); "wait" waits for a second
# window (a dialog) to appear, "-" pauses. Exits with the program's status;
# 124 when it did not end within 60 s.
set -u
program=$1 file=$2
shift 2
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)" >&2; exit 5; }
done
exec 3< <(Xvfb -displayfd 4 -screen 0 1280x900x24 -nolisten tcp 4>&1 2>/dev/null)
read -r -t 20 display <&3 || { echo "no X server" >&2; exit 2; }
xvfb=$!
export DISPLAY=:$display
unset WAYLAND_DISPLAY QT_QPA_PLATFORM LD_LIBRARY_PATH
"$program" -- "$file" &
app=$!
cleanup() { kill "$app" 2>/dev/null; kill "$xvfb" 2>/dev/null; }
trap cleanup EXIT
window=$(xdotool search --sync --onlyvisible --name '^Sonolith' 2>/dev/null | head -1)
[ -n "$window" ] || { echo "no window" >&2; exit 3; }
sleep 1
xdotool mousemove --window "$window" 200 250 windowfocus --sync "$window"
for key in "$@"; do
  case $key in
    -) sleep 1 ;;
    wait)
      for _ in $(seq 50); do
        [ "$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l)" -ge 2 ] && break
        sleep 0.2
      done
      sleep 0.5
      ;;
    *)
      # Without a window manager the focus stays where it was put: give it
      # to the dialog when one is open, else to the frame.
      target=$window
      for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
        [ "$w" != "$window" ] && target=$w
      done
      xdotool windowfocus --sync "$target" 2>/dev/null
      xdotool key --clearmodifiers "$key"
      sleep 0.3
      ;;
  esac
done
for _ in $(seq 600); do
  kill -0 "$app" 2>/dev/null || { wait "$app"; exit $?; }
  sleep 0.1
done
for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
  echo "still open: $(xdotool getwindowname "$w")" >&2
done
exit 124
