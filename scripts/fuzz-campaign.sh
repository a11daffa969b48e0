#!/usr/bin/env bash
# Runs every fuzz harness (or those named) for a given time, all at once,
# each on its own copy of the seed corpus grown as it goes. Findings (inputs
# that crash, leak or time out) land in <work>/<harness>/findings; copy
# each into fuzz/regressions/<harness>/ once its fault is mended.
#
#   scripts/fuzz-campaign.sh [-b build] [-t seconds] [-j parallel] [-w work] [harness...]
#
# Defaults: build "build", 600 seconds per harness, 4 at a time, work
# folder "<build>/fuzz/campaign". Build first (make test or cmake --build).
# Prints, per harness, the executions it ran and whether it found anything;
# exits 1 when any harness found something.
set -euo pipefail

build=build seconds=600 parallel=4 work=""
while getopts "b:t:j:w:" option; do
  case $option in
    b) build=$OPTARG ;;
    t) seconds=$OPTARG ;;
    j) parallel=$OPTARG ;;
    w) work=$OPTARG ;;
    *) sed -n '2,14p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

root=$(cd "$(dirname "$0")/.." && pwd)
harness_dir="$build/fuzz/harnesses"
work=${work:-$build/fuzz/campaign}
if [ ! -d "$harness_dir" ]; then
  echo "No harnesses in $harness_dir: build the tree with clang installed first." >&2
  exit 2
fi
if (($# == 0)); then
  set -- $(cd "$root/fuzz/harnesses" && ls *.cpp | sed 's/\.cpp$//')
fi

run_one() {
  local name=$1 folder="$work/$1"
  mkdir -p "$folder/corpus" "$folder/findings"
  for seeds in "$root/fuzz/corpus/$name" "$root/fuzz/regressions/$name"; do
    if [ -d "$seeds" ]; then cp -n "$seeds"/* "$folder/corpus/" 2>/dev/null || true; fi
  done
  local options=()
  if [ -f "$root/fuzz/dictionaries/$name.dict" ]; then options+=(-dict="$root/fuzz/dictionaries/$name.dict"); fi
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    "$harness_dir/$name" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2560 \
    -print_final_stats=1 -artifact_prefix="$folder/findings/" "${options[@]}" "$folder/corpus" >"$folder/log" 2>&1 || true
}

running=0
for name in "$@"; do
  run_one "$name" &
  running=$((running + 1))
  if ((running >= parallel)); then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
printf '%-24s %14s  %s\n' harness executions findings
for name in "$@"; do
  folder="$work/$name"
  executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$folder/log" | grep -o '[0-9]*$' | tail -1)
  findings=$(find "$folder/findings" -type f | wc -l)
  printf '%-24s %14s  %s\n' "$name" "${executions:-?}" "$findings"
  if ((findings > 0)) || [ -z "$executions" ]; then status=1; fi
done
exit $status
