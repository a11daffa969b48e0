#!/usr/bin/env bash
# Runs one fuzz harness as a test: every input of its seed corpus and of its
# regressions, then a fixed number of new executions from a fixed seed (with
# the harness's dictionary of tokens, dictionaries/<name>.dict, if it has one).
# Inputs it finds go to a scratch folder of the build, never to the tree.
#   run-harness.sh <harness program> <fuzz folder> <scratch folder> <runs>
set -euo pipefail
harness=$1 fuzz_dir=$2 scratch=$3 runs=$4
name=$(basename "$harness")
rm -rf "$scratch"
mkdir -p "$scratch/found"
inputs=("$scratch/found")
for folder in "$fuzz_dir/corpus/$name" "$fuzz_dir/regressions/$name"; do
  if [ -d "$folder" ]; then inputs+=("$folder"); fi
done
options=()
if [ -f "$fuzz_dir/dictionaries/$name.dict" ]; then options+=(-dict="$fuzz_dir/dictionaries/$name.dict"); fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
exec "$harness" -seed=1 -runs="$runs" -max_len=65536 -timeout=20 -rss_limit_mb=2560 \
  -artifact_prefix="$scratch/" "${options[@]}" "${inputs[@]}"
