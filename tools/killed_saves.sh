#!/bin/bash
# Saves killed with SIGKILL at random moments: afterwards no output name may
# hold a file that ffmpeg cannot decode completely, and after the next start
# no temporary or working file of the killed save may be left.  A moment is
# a random share of the bytes the save writes when left alone (the
# process's write count, /proc/PID/io), so that the kills fall while the
# files are being written rather than during start-up; a save that writes
# through a mapping (no sound: the lossless writer) is killed at a random
# share of its time instead.
#   tools/killed_saves.sh BUILD [RUNS]
# Every kind of save takes its turn, with unnamed and with named temporary
# files, into a folder on this file system and (when a tmpfs can be mounted)
# on another one, every third run.  Prints one line per run and a summary; exits 1 on a fault.
set -u
BUILD=$(cd "${1:-build}" && pwd)
RUNS=${2:-20}
BATCH="$BUILD/tools/zelkamedit-batch"
TMP=$(mktemp -d /tmp/zk-killed-XXXXXX)
OTHER="$TMP/other"
mkdir -p "$OTHER"
MOUNTED=0
if mount -t tmpfs -o size=512m tmpfs "$OTHER" 2>/dev/null; then MOUNTED=1; fi
cleanup() {
  [ "$MOUNTED" = 1 ] && umount -l "$OTHER"
  rm -rf "$TMP"
}
trap cleanup EXIT

# 40 s of 1280x720 with sound (about 150 MB, so that most of a save is
# writing): MJPEG (every frame a key frame) and MPEG-4 with a key frame
# every 30 frames, whose cuts re-encode a head.
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1280x720:rate=30:duration=40 -f lavfi -i \
  sine=sample_rate=44100:duration=40 -c:v mjpeg -q:v 1 -c:a pcm_s16le "$TMP/mjpeg.avi" || exit 2
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1280x720:rate=30:duration=40 -f lavfi -i \
  sine=sample_rate=44100:duration=40 -c:v mpeg4 -g 30 -bf 0 -q:v 1 -c:a pcm_s16le "$TMP/gop.avi" || exit 2
# Without sound the output is written in the working folder and moved (on
# another file system: copied) into the destination.
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1280x720:rate=30:duration=40 -c:v mjpeg -q:v 1 \
  "$TMP/silent.avi" || exit 2

# name | clip | words after the drop
KINDS=(
  "whole|mjpeg|click 1018"
  "stream-edit|mjpeg|type 1028 1000 -- click 1029 -- click 1000 -- click 1055 -- click 1018"
  "two-segments|mjpeg|type 1028 300 -- click 1029 -- click 1000 -- type 1028 600 -- click 1029 -- click 1000 -- type 1028 450 -- click 1029 -- click 1055 -- click 1018"
  "re-encoded-head|gop|type 1028 45 -- click 1029 -- click 1000 -- type 1028 10 -- click 1029 -- click 1055 -- click 1018"
  "mute|mjpeg|click 1048"
  "no-sound|silent|type 1028 300 -- click 1029 -- click 1000 -- type 1028 600 -- click 1029 -- click 1000 -- type 1028 450 -- click 1029 -- click 1055 -- click 1018"
  "split|mjpeg|click 1019"
  "split-save|mjpeg|type 1028 600 -- click 1029 -- click 1000 -- click 1026"
)

# Words of one save; $1 kind, $2 workdir, $3 destination, $4 extra option.
save_words() {
  IFS='|' read -r _ clip words <<<"$1"
  echo "--workdir $2 --desktop $3 --screen-width 800 $4 click 1009 -- drop 700 200 $TMP/$clip.avi -- $words"
}

leftovers() { # temporary and working files in the folders given
  for d in "$@"; do
    find "$d" -maxdepth 1 \( -name '.ZelkamEdit-*' -o -name new.avi -o -name new.wav -o -name Video.avi \
      -o -name 'Short*.avi' -o -name 'AviCreateByReWriting.*' \) -printf '%f '
  done
}

packets() { ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1" | tr '\n' ' '; }

# Outputs in folder $2 that do not decode completely, or hold fewer packets
# than the same output of save kind $1 left alone.
declare -A PACKETS
broken() {
  for f in "$2"/*; do
    [ -f "$f" ] || continue
    if ! ffmpeg -nostdin -v error -xerror -i "$f" -f null - >/dev/null 2>"$TMP/err" || [ -s "$TMP/err" ] ||
      [ "$(packets "$f")" != "${PACKETS[$1/$(basename "$f")]:-}" ]; then
      printf '%s ' "$(basename "$f")"
    fi
  done
}

WCHAR=0
read_wchar() { # bytes process $1 has written so far, into WCHAR; false once it has ended
  local key value
  { while read -r key value; do
      if [ "$key" = "wchar:" ]; then WCHAR=$value; fi
    done </proc/"$1"/io; } 2>/dev/null && kill -0 "$1" 2>/dev/null
}

now_ms() { date +%s%3N; }

# How many bytes each kind writes, and how long it takes, when left alone:
# the kills fall within them.
declare -A WROTE TOOK
for k in "${KINDS[@]}"; do
  name=${k%%|*}
  rm -rf "$TMP/w" "$TMP/d" && mkdir -p "$TMP/d"
  t0=$(now_ms)
  # shellcheck disable=SC2046
  "$BATCH" $(save_words "$k" "$TMP/w" "$TMP/d" "") >/dev/null 2>&1 &
  pid=$!
  most=0
  while read_wchar "$pid"; do most=$WCHAR; done
  wait "$pid" || { echo "unkilled $name save failed"; exit 2; }
  WROTE[$name]=$most TOOK[$name]=$(($(now_ms) - t0))
  for f in "$TMP/d"/*; do PACKETS[$name/$(basename "$f")]=$(packets "$f"); done
done

faults=0 outputs=0 temps=0 killed=0
for ((i = 0; i < RUNS; i++)); do
  k=${KINDS[$((i % ${#KINDS[@]}))]}
  name=${k%%|*}
  option=""
  (((i / ${#KINDS[@]}) % 2 == 1)) && option="--named-temporaries"
  dest="$TMP/d"
  [ "$MOUNTED" = 1 ] && ((i % 3 == 2)) && dest="$OTHER/d"
  rm -rf "$TMP/w" "$TMP/d" "$OTHER/d" && mkdir -p "$dest"
  permille=$((RANDOM % 1000))
  at=$((WROTE[$name] / 1000 * permille))
  # shellcheck disable=SC2046
  "$BATCH" $(save_words "$k" "$TMP/w" "$dest" "$option") >/dev/null 2>&1 &
  pid=$!
  if ((WROTE[$name] < 1 << 20)); then
    ms=$((TOOK[$name] * permille / 1000))
    sleep "$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))"
  else
    while read_wchar "$pid" && [ "$WCHAR" -lt "$at" ]; do :; done
  fi
  kill -9 "$pid" 2>/dev/null && killed=$((killed + 1))
  wait "$pid" 2>/dev/null
  bad=$(broken "$name" "$dest")
  n=$(find "$dest" -maxdepth 1 -type f ! -name '.*' | wc -l)
  t=$(find "$dest" -maxdepth 1 -name '.ZelkamEdit-*' | wc -l)
  outputs=$((outputs + n)) temps=$((temps + t))
  "$BATCH" --workdir "$TMP/w" --desktop "$dest" --screen-width 800 state >/dev/null 2>&1
  left=$(leftovers "$dest" "$TMP/w")
  verdict=ok
  if [ -n "$bad$left" ]; then verdict=FAULT; faults=$((faults + 1)); fi
  printf '%2d %-16s %-20s %-9s killed at %3d%% (of %3d MB, %4d ms): %d outputs, %d temporary before restart; broken: %s left: %s %s\n' \
    "$i" "$name" "${option:-unnamed}" "$([ "$dest" = "$OTHER/d" ] && echo other-fs || echo same-fs)" \
    $((permille / 10)) $((WROTE[$name] >> 20)) "${TOOK[$name]}" "$n" "$t" "${bad:-none}" "${left:-none}" "$verdict"
done
echo "runs $RUNS, killed $killed, outputs found $outputs (all decoded: $([ $faults = 0 ] && echo yes || echo no)), temporary files before restart $temps, faults $faults"
[ "$faults" = 0 ]
