#!/bin/sh
# Starts the editor in a working folder of its own (with the effect sounds in
# "部品"), so that its settings and working files never meet the user's files.
#   installed as PREFIX/bin/zelkamedit:  zelkamedit [FILE...]
#   from the source tree:                tools/launch.sh BUILD [FILE...]
set -eu
prefix=$(dirname "$(dirname "$(readlink -f "$0")")")
if [ -x "$prefix/lib/zelkamedit/zelkamedit" ]; then
  PROGRAM=$prefix/lib/zelkamedit/zelkamedit
  SOUNDS=$prefix/share/zelkamedit/部品
else
  BUILD=$(cd "${1:-build}" && pwd)
  [ $# -gt 0 ] && shift
  PROGRAM=$BUILD/zelkamedit
  SOUNDS=$BUILD/部品
fi
HOME_DIR=${ZELKAMEDIT_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/zelkamedit}
mkdir -p "$HOME_DIR/部品"
for f in "$SOUNDS"/*.wav; do
  [ -e "$HOME_DIR/部品/$(basename "$f")" ] || cp "$f" "$HOME_DIR/部品/"
done
# The program works in its own folder: files named here keep their meaning.
for f in "$@"; do
  case $f in
    /*) set -- "$@" "$f" ;;
    *) set -- "$@" "$PWD/$f" ;;
  esac
  shift
done
cd "$HOME_DIR"
exec "$PROGRAM" "$@"
