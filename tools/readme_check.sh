#!/usr/bin/env bash
# Runs the commands of README.md as a user would, from the top of a clone:
#   tools/readme_check.sh BUILD
# zelkamedit-batch lines run for real in a scratch folder where `build` is
# BUILD, rec.avi is a small recording made by ffmpeg, HOME has a Videos folder
# and TMPDIR is the scratch folder.  ./make.sh targets must be ones make.sh
# knows (running them would build and test again); every other command is
# checked for its syntax.  The folders and scripts the README names must
# exist.  Exit 77: no ffmpeg.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:?usage: $0 BUILD}" && pwd)
README=$ROOT/README.md
command -v ffmpeg >/dev/null || { echo "readme_check: no ffmpeg, skipped"; exit 77; }

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
failures=0
fail() { echo "readme_check: $*" >&2; failures=$((failures + 1)); }

# The commands of the ```sh blocks, one a line, continuation lines joined.
sh_commands() {
  awk '/^```sh$/ { inside = 1; next } /^```/ { inside = 0; next }
       inside { if (sub(/\\$/, "")) { held = held $0; next } print held $0; held = "" }' "$README"
}

# `VAR=value ... command args`: the command word.
command_word() {
  local word
  for word in $1; do
    [[ $word == *=* ]] || { echo "$word"; return; }
  done
}

make_targets=$( ("$ROOT/make.sh" no-such-target 2>&1 || true) | sed -n 's/.*\[\(.*\)\].*/\1/p' | tr '|' ' ')
check_make_target() {
  local target=${1:-run}
  [[ " $make_targets " == *" $target "* ]] || fail "make.sh has no target '$target'"
}

ln -s "$BUILD" "$SCRATCH/build"
mkdir -p "$SCRATCH/home/Videos"
ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i sine=frequency=440:sample_rate=44100 \
  -t 6 -c:v mjpeg -q:v 3 -c:a pcm_s16le "$SCRATCH/rec.avi"

run_batch_line() {
  local line=$1 log=$SCRATCH/log
  if ! (cd "$SCRATCH" && HOME=$SCRATCH/home TMPDIR=$SCRATCH bash -c "$line") >"$log" 2>&1; then
    fail "failed: $line"
    sed 's/^/  /' "$log" >&2
  fi
}

while IFS= read -r line; do
  [[ -z ${line// /} || $line =~ ^[[:space:]]*# ]] && continue
  word=$(command_word "$line")
  case $word in
    ./make.sh) read -r target _ <<<"${line#*./make.sh}"; check_make_target "${target%%#*}" ;;
    build/tools/zelkamedit-batch*) run_batch_line "$line" ;;
    *) bash -n <<<"$line" || fail "syntax: $line" ;;
  esac
done < <(sh_commands)

# Targets named in the text, as in "`./make.sh bench`".
for target in $(grep -o '`\./make\.sh [a-z-]*`' "$README" | sed 's/`\.\/make\.sh \([a-z-]*\)`/\1/'); do
  check_make_target "$target"
done
# Folders, scripts and programs the text names: `app/`, `tools/launch.sh`,
# `build/tools/zelkamedit-batch-words`.
for path in $(grep -o '`[a-z_]*/[a-z_/.-]*`' "$README" | tr -d '`' | sort -u); do
  where=$ROOT/$path
  [[ $path == build/* ]] && where=$BUILD/${path#build/}
  [[ -e $where ]] || fail "README names $path, which is not there"
done

[ "$failures" -eq 0 ] && echo "readme_check: every command works"
exit $((failures > 0))
