#!/usr/bin/env bash
# Engine overhead: what pelmar-convert costs beyond the transcoder it runs.
#
# 1. N short clips (4 s, 320x240) converted by pelmar-convert against the
#    same transcoder commands (its --print-command lines) run one after
#    another by this script.
# 2. A merge of two parts (M s of 720p each, 0 skips it) against the parts'
#    commands (the same --print-command lines for the merge list) plus a
#    stream-copy join of their results by the concat demuxer.
#
# The runs alternate in P pairs, so that a busy moment weighs on both; each
# pair prints the wall time and the CPU time (user + system of every process
# started) of both runs and their ratios, and then the medians of the ratios.
#
#   bash bench/engine/engine_overhead.sh [BUILD_DIR] [N] [P] [M]
set -euo pipefail
build=${1:-build}
count=${2:-8}
pairs=${3:-3}
mergeSeconds=${4:-10}
. "$(dirname "$0")/sandbox.sh"
mkdir -p "$work/clips"

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }

# Runs the command in a subshell and prints "WALL CPU" in seconds; CPU counts
# every process the command started, the transcoders of pelmar-convert too.
measure() {
  local start cpu
  start=$(now)
  cpu=$( ( "$@" ) > /dev/null || exit 1
    times > "$work/times"  # in this shell: a pipe would run it in another
    awk 'NR == 2 {
      t = 0
      for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] }
      printf "%.3f", t }' "$work/times") || { echo "failed: $*" >&2; exit 1; }
  echo "$(since "$start") $cpu"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

median() {
  printf '%s\n' "$@" | sort -n | awk -v what="$label" '{ r[NR] = $1 } END {
    m = r[int((NR + 1) / 2)]
    printf "median %s ratio: %.3f (%+.1f %%)\n", what, m, (m - 1) * 100
  }'
}

# The commands with a progress file and an output of the script's own:
# $1 the folder they write in, $2 the extension, then the command lines.
rewrite() {
  local folder=$1 ext=$2 i=0 cmd
  shift 2
  for cmd in "$@"; do
    i=$((i + 1))
    cmd=$(sed -E "s#-progress ('[^']*'|[^ ]+)#-progress '$folder/p$i'#" <<<"$cmd")
    # The output is the last argument.
    sed -E "s#('[^']*'|[^ ]+)\$#'$folder/out$i.$ext'#" <<<"$cmd"
  done
}

run_commands() {
  local cmd
  for cmd in "$@"; do
    eval "$cmd" </dev/null >/dev/null 2>"$work/err" ||
      { echo "the transcoder failed: $cmd" >&2; cat "$work/err" >&2; exit 1; }
  done
}

# Pairs of runs: $1 the reference's function, $2 the front end's; both get a
# fresh $work/run folder.
compare() {
  local reference=$1 front=$2 pair r f rw rc fw fc
  local walls=() cpus=()
  for pair in $(seq 1 "$pairs"); do
    rm -rf "$work/run" && mkdir -p "$work/run"
    r=$(measure "$reference")
    read -r rw rc <<<"$r"
    rm -rf "$work/run" && mkdir -p "$work/run"
    f=$(measure "$front")
    read -r fw fc <<<"$f"
    r=$(ratio "$fw" "$rw")
    f=$(ratio "$fc" "$rc")
    walls+=("$r")
    cpus+=("$f")
    echo "pair $pair: plain runs ${rw} s (CPU ${rc} s), pelmar-convert ${fw} s (CPU ${fc} s)," \
      "ratios: wall $r, CPU $f"
  done
  label=wall median "${walls[@]}"
  label=CPU median "${cpus[@]}"
}

# --- 1. short clips ---------------------------------------------------------
clips=()
for i in $(seq 1 "$count"); do
  f=$work/clips/clip$i.mp4
  ffmpeg -nostdin -v error -f lavfi -i "testsrc=size=320x240:rate=25:duration=4" \
    -f lavfi -i "sine=frequency=440:duration=4" -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p -c:a aac "$f"
  clips+=("$f")
done
mapfile -t printed < <("$convert" --print-command --format mkv --out "$work/run" "${clips[@]}")
mapfile -t clipCommands < <(rewrite "$work/run" mkv "${printed[@]}")

clips_by_script() { run_commands "${clipCommands[@]}"; }
clips_by_front_end() { "$convert" --format mkv --out "$work/run" "${clips[@]}"; }

echo "clips: $count of 4 s, 320x240, to MKV"
compare clips_by_script clips_by_front_end

# --- 2. a merge of two parts -------------------------------------------------
[[ $mergeSeconds -gt 0 ]] || exit 0
parts=()
for i in 1 2; do
  f=$work/clips/part$i.mp4
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=$mergeSeconds" \
    -f lavfi -i "sine=frequency=$((300 + 100 * i)):duration=$mergeSeconds" -c:v libx264 \
    -preset veryfast -pix_fmt yuv420p -c:a aac "$f"
  parts+=("$f")
done
mapfile -t printed < <("$convert" --list merge --preset 720 --print-command --out "$work/run" \
  "${parts[@]}")
mapfile -t partCommands < <(rewrite "$work/run" mp4 "${printed[@]}")

merge_by_script() {
  run_commands "${partCommands[@]}"
  local i
  for i in $(seq 1 "${#partCommands[@]}"); do echo "file '$work/run/out$i.mp4'"; done \
    > "$work/run/parts.txt"
  ffmpeg -nostdin -v error -y -f concat -safe 0 -i "$work/run/parts.txt" -map 0 -c copy \
    "$work/run/joined.mp4"
}
merge_by_front_end() { "$convert" --list merge --preset 720 --out "$work/run" "${parts[@]}"; }

echo "merge: two parts of $mergeSeconds s, 1280x720, at 720p"
compare merge_by_script merge_by_front_end
