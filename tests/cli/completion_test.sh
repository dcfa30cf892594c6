#!/bin/bash
# The shell's completion of pelmar-convert offers what the program takes after
# the options typed so far, with bash-completion's helpers and without.
# $1: pelmar-convert, $2: the completion script.
set -uo pipefail
export LC_ALL=C
convert=$1
script=$2
failed=0

# complete WORDS...: the last word is the one being completed.
complete_words() {
  COMP_WORDS=("$convert" "$@")
  COMP_CWORD=$#
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _pelmar_convert
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '
}

expect() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@")
  if [[ $got != "$want" ]]; then
    echo "[$mode] pelmar-convert $* -> '$got', not '$want'" >&2
    failed=1
  fi
}

run_cases() {
  expect "--list " --li
  expect "audio gif merge video " --list ''
  expect "av1 avi flv hevc mkv mov mp4 webm wmv " --format ''
  expect "flac m4a mp3 opus wav " --list audio --format ''
  expect "gif " --list gif --format ''
  expect "origin " --list audio --format wav --preset ''
  expect "128 256 96 origin " --list audio --format opus --preset ''
  expect "1080 720 dvd origin phone tv " --format hevc --preset ''
  expect "1080 720 dvd origin parts phone tv " --list merge --preset ''
  # A format of another list: the list's own presets.
  expect "128 256 96 origin " --list audio --format mkv --preset ''
  expect "format " --choices f
  expect "" --trim ''
  # Every option the help names is offered.
  local options
  options=$("$convert" --help | grep -o -- '--[a-z-]*' | LC_ALL=C sort -u | tr '\n' ' ')
  expect "$options" --
}

mode="plain bash"
# shellcheck source=/dev/null
source "$script"
run_cases

if [[ -f /usr/share/bash-completion/bash_completion ]]; then
  mode="bash-completion"
  # shellcheck source=/dev/null
  source /usr/share/bash-completion/bash_completion
  source "$script"
  run_cases
fi
exit $failed
