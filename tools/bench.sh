#!/bin/sh
# Runs every benchmark of a build once and prints its figures.
#   tools/bench.sh BUILD
set -u
BUILD=$(cd "${1:-build}" && pwd)
HOME_DIR=$(mktemp -d)
mkdir -p "$HOME_DIR/Desktop"
trap 'rm -rf "$HOME_DIR"' EXIT
export HOME="$HOME_DIR" SDL_AUDIODRIVER=dummy
echo "== bench_startup"
"$BUILD/bench/bench_startup" headless
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_startup" real 2>/dev/null
"$BUILD/bench/bench_startup" headless 200000
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_startup" real 200000 2>/dev/null
if command -v Xvfb >/dev/null; then
  Xvfb :78 -screen 0 1920x1080x24 >/dev/null 2>&1 &
  XPID=$!
  sleep 1
  DISPLAY=:78 "$BUILD/bench/bench_startup" real 2>/dev/null | sed 's/^/xvfb /'
  kill $XPID
fi
for b in "$BUILD"/bench/bench_*; do
  case "$b" in *bench_startup) continue ;; esac
  echo "== $(basename "$b")"
  QT_QPA_PLATFORM=offscreen "$b"
done
echo "== bench_wave_lag on SDL's disk driver"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$HOME_DIR/wave.raw" "$BUILD/bench/bench_wave_lag" 2>/dev/null
