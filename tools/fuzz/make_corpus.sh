#!/bin/sh
# Seed corpus for fuzz_avi_reader: the committed seeds, a few frames cut from
# the real samples, and tiny ffmpeg-made files of the codecs the decoder meets.
# Usage: tools/fuzz/make_corpus.sh OUTDIR [SAMPLES_DIR]  (default: $ZK_SAMPLES, else the samples beside the source tree)
set -e
out=$1
samples=${2:-${ZK_SAMPLES:-$(dirname "$0")/../../../shared/samples}}
here=$(dirname "$0")
mkdir -p "$out"
cp "$here"/corpus/* "$out"/
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
for f in "$samples"/*.avi; do
  [ -f "$f" ] || continue
  ff -i "$f" -frames:v 4 -c copy "$out/cut_$(basename "$f")" || true
done
src="-f lavfi -i testsrc=size=16x16:rate=10:duration=0.6 -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.6"
for v in rawvideo:bgr24 rawvideo:pal8 mjpeg:yuvj420p msvideo1:rgb555le cinepak:rgb24 huffyuv:yuv422p \
         ffvhuff:yuv420p utvideo:yuv420p magicyuv:yuv420p zlib:bgr24 mpeg4:yuv420p msmpeg4v2:yuv420p \
         flv:yuv420p libx264:yuv420p png:rgb24 ljpeg:bgr24; do
  codec=${v%%:*}; pix=${v#*:}
  ff $src -c:v "$codec" -pix_fmt "$pix" -g 3 -c:a pcm_s16le "$out/ff_${codec}_$pix.avi" || true
done
for a in pcm_u8 pcm_mulaw adpcm_ms adpcm_ima_wav libmp3lame mp2 ac3; do
  ff $src -c:v rawvideo -pix_fmt bgr24 -frames:v 1 -c:a "$a" -ar 8000 "$out/ff_audio_$a.avi" 2>/dev/null ||
    ff $src -c:v rawvideo -pix_fmt bgr24 -frames:v 1 -c:a "$a" -ar 48000 "$out/ff_audio_$a.avi" || true
done
ff $src -c:v mpeg4 -bf 2 -g 4 -an "$out/ff_mpeg4_bframes.avi" || true
# MP3 whose frames switch from stereo to mono under one stereo header (a microphone switched mid-recording).
for p in 2:440 1:660; do
  ff -f lavfi -i "sine=frequency=${p#*:}:sample_rate=22050:duration=0.4" -ac "${p%%:*}" -c:a libmp3lame -b:a 32k \
     -write_xing 0 -id3v2_version 0 -f mp3 "$out/part${p%%:*}.mp3" || true
done
cat "$out/part2.mp3" "$out/part1.mp3" > "$out/layout.mp3" 2>/dev/null &&
  ff -f lavfi -i testsrc=size=16x16:rate=10:duration=0.8 -f mp3 -i "$out/layout.mp3" -c:v rawvideo -pix_fmt bgr24 \
     -c:a copy "$out/ff_mp3_layout_change.avi" || true
rm -f "$out/part2.mp3" "$out/part1.mp3" "$out/layout.mp3"
