#!/usr/bin/env bash
# Checks a built .deb as a user meets it: it unpacks into a fresh folder and the
# batch driver runs from there; as root it also installs through apt, the
# editor starts under Xvfb with a file from the command line and shows its
# window, and removing the package leaves none of its files.
#   tools/package_check.sh DEB
set -euo pipefail
DEB=$(readlink -f "${1:?usage: $0 DEB}")
WORK=$(mktemp -d)
XPID=
cleanup() { [ -n "$XPID" ] && kill "$XPID" 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT
fail() { echo "package_check: $*" >&2; exit 1; }

ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10 -t 2 -c:v mjpeg "$WORK/rec.avi"
dpkg -x "$DEB" "$WORK/root"
"$WORK/root/usr/bin/zelkamedit-batch" info "$WORK/rec.avi" | grep -q '"width":64' \
  || fail "the unpacked batch driver does not read a file"

if [ "$(id -u)" != 0 ]; then
  echo "package_check: unpacked and ran; not root, so not installed"
  exit 0
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$DEB" >/dev/null
files=$(dpkg -L zelkamedit | while read -r f; do [ -f "$f" ] && echo "$f"; done)
mkdir -p "$WORK/home/Desktop"
Xvfb :78 -screen 0 1920x1080x24 >/dev/null 2>&1 &
XPID=$!
sleep 1
HOME=$WORK/home DISPLAY=:78 SDL_AUDIODRIVER=dummy zelkamedit "$WORK/rec.avi" 2>"$WORK/stderr" &
APID=$!
shown=
for _ in $(seq 50); do
  DISPLAY=:78 xdotool search --onlyvisible --pid "$APID" >/dev/null 2>&1 && { shown=1; break; }
  sleep 0.2
done
kill "$APID" 2>/dev/null || true
wait "$APID" 2>/dev/null || true
[ -n "$shown" ] || { cat "$WORK/stderr" >&2; fail "the installed editor showed no window"; }
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq zelkamedit >/dev/null
for f in $files; do
  [ ! -e "$f" ] || fail "$f is left after removal"
done
echo "package_check: installed, started, removed"
