#!/bin/sh
# Starts the editor under a fresh Xvfb display, optionally clicks a control
# by its on-screen position, and saves a screenshot:
#   tools/screenshot.sh BUILD OUT.png [WAIT_SECONDS] [xdotool words...]
set -eu
BUILD=$(cd "$1" && pwd); OUT=$2; WAIT=${3:-3}; shift 3 || shift $#
WORK=$(mktemp -d)
mkdir -p "$WORK/部品" "$WORK/home/Desktop"
export HOME="$WORK/home"
cp "$BUILD/部品"/*.wav "$WORK/部品/" 2>/dev/null || true
Xvfb :77 -screen 0 1920x1080x24 >/dev/null 2>&1 &
XPID=$!
trap 'kill $XPID 2>/dev/null; rm -rf "$WORK"' EXIT
sleep 1
cd "$WORK"
DISPLAY=:77 SDL_AUDIODRIVER=dummy "$BUILD/zelkamedit" &
APID=$!
sleep "$WAIT"
[ $# -gt 0 ] && DISPLAY=:77 xdotool "$@" && sleep 1
DISPLAY=:77 import -window root "$OUT"
kill $APID 2>/dev/null || true
