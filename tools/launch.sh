#!/bin/sh
# Starts the editor in a working folder of its own (with the effect sounds in
# "部品"), so that its settings and working files never meet the user's files.
set -eu
BUILD=$(cd "${1:-build}" && pwd)
HOME_DIR=${ZELKAMEDIT_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/zelkamedit}
mkdir -p "$HOME_DIR/部品"
for f in "$BUILD/部品"/*.wav; do
  [ -e "$HOME_DIR/部品/$(basename "$f")" ] || cp "$f" "$HOME_DIR/部品/"
done
cd "$HOME_DIR"
exec "$BUILD/zelkamedit"
