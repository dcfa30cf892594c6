#!/usr/bin/env bash
# Analysis of N files (facts and covers, as the window's analysis worker runs
# it) against a plain shell loop of the transcoder's cover commands for the
# same files. The two runs alternate in P pairs; each pair's ratio is
# printed, then the median. The aim is at most 0.25.
#
#   bash bench/engine/analysis.sh [BUILD_DIR] [N] [P]
set -euo pipefail
build=${1:-build}
count=${2:-500}
pairs=${3:-3}
. "$(dirname "$0")/sandbox.sh"
bench="$(cd "$build" && pwd)/bench/probe/analysis_bench"
[[ -x $bench ]] || { echo "no $bench: build analysis_bench first" >&2; exit 2; }
mkdir -p "$work/sources" "$work/clips"

# Six seconds each, so that every cover is the picture at five seconds; a
# key frame each second, as cameras write them. One of them stands upright
# like a phone's clip.
sources=()
for ext in mp4 mkv mov webm avi; do
  f=$work/sources/source.$ext
  case $ext in
    webm) codecs=(-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus) ;;
    avi) codecs=(-c:v mpeg4 -c:a mp3) ;;
    *) codecs=(-c:v libx264 -preset veryfast -c:a aac) ;;
  esac
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=320x240:rate=25:duration=6" \
    -f lavfi -i "sine=frequency=440:duration=6" -g 25 -pix_fmt yuv420p "${codecs[@]}" "$f"
  sources+=("$f")
done
ffmpeg -nostdin -v error -i "$work/sources/source.mp4" -c copy -metadata:s:v:0 rotate=-90 \
  "$work/sources/phone.mp4"
sources+=("$work/sources/phone.mp4")

files=()
for i in $(seq 1 "$count"); do
  s=${sources[$(((i - 1) % ${#sources[@]}))]}
  f=$work/clips/clip$i.${s##*.}
  cp "$s" "$f"
  files+=("$f")
done

mapfile -t commands < <("$bench" --cover-commands "$work/loop-covers" "${files[@]}")

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }

# One untimed pass of a few of each, so that both runs read from the page cache.
for cmd in "${commands[@]:0:12}"; do
  mkdir -p "$work/loop-covers"
  eval "$cmd" </dev/null >/dev/null 2>&1 || true
done
cat "${files[@]}" >/dev/null

echo "files: $count"
ratios=()
for pair in $(seq 1 "$pairs"); do
  rm -rf "$work/loop-covers"
  mkdir -p "$work/loop-covers"
  start=$(now)
  for cmd in "${commands[@]}"; do
    eval "$cmd" </dev/null >/dev/null 2>"$work/err" ||
      { echo "the transcoder failed: $cmd" >&2; cat "$work/err" >&2; exit 1; }
  done
  loop=$(since "$start")

  start=$(now)
  made=$("$bench" --analyse "${files[@]}") || { echo "the analysis failed: $made" >&2; exit 1; }
  analysis=$(since "$start")

  ratio=$(awk -v l="$loop" -v a="$analysis" 'BEGIN { printf "%.3f", a / l }')
  ratios+=("$ratio")
  echo "pair $pair: cover commands in a loop $loop s, analysis $analysis s ($made), ratio $ratio"
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END {
  printf "median ratio: %.3f\n", r[int((NR + 1) / 2)]
}'
