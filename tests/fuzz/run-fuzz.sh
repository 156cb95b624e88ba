#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer into build-fuzz and runs each for SECONDS
# (default 60) on a copy of its committed corpus. New inputs and findings go to
# build-fuzz/fuzz-work, never into the repository. Exits non-zero when any target finds a fault.
#
#   tests/fuzz/run-fuzz.sh [SECONDS]        (or ./run fuzz [SECONDS])
#   VEXOR_FUZZ_TARGETS="fuzz_slip" tests/fuzz/run-fuzz.sh 10   runs only the named targets
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SECONDS_EACH=${1:-60}
BUILD=$ROOT/build-fuzz
WORK=$BUILD/fuzz-work
TARGETS=(${VEXOR_FUZZ_TARGETS:-fuzz_line_handler fuzz_image_container fuzz_line_assembler fuzz_slip fuzz_update_record fuzz_signature_block})

if ! [[ $SECONDS_EACH =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [SECONDS]   (a whole number of seconds per target, default 60)" >&2
  exit 2
fi

echo "Building ${TARGETS[*]} with clang and libFuzzer in $BUILD"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DVEXOR_FUZZ=ON >/dev/null
cmake --build "$BUILD" -j 2 --target "${TARGETS[@]}"

rm -rf "$WORK"
mkdir -p "$WORK"
# The targets' own fixtures go under the scratch folder too, so nothing is left in /tmp.
export TMPDIR=$WORK/tmp
mkdir -p "$TMPDIR"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
printf '\n%-22s %12s %8s  %s\n' target executions exec/s result
for target in "${TARGETS[@]}"; do
  corpus=$WORK/$target/corpus
  findings=$WORK/$target/findings
  mkdir -p "$corpus" "$findings"
  cp "$ROOT/tests/fuzz/corpus/$target/"* "$corpus/"
  log=$WORK/$target/fuzz.log
  status=0
  "$BUILD/$target" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  if ((status == 0)) && [ -z "$(ls -A "$findings")" ]; then
    result="clean"
  else
    result="FINDING (exit $status): $(ls "$findings" | tr '\n' ' ')"
    failed+=("$target")
  fi
  printf '%-22s %12s %8s  %s\n' "$target" "${runs:-?}" "${speed:-?}" "$result"
done

echo
if ((${#failed[@]})); then
  for target in "${failed[@]}"; do
    echo "== $target: the end of $WORK/$target/fuzz.log"
    tail -n 40 "$WORK/$target/fuzz.log"
    echo "Inputs that broke it: $WORK/$target/findings/ (replay: $BUILD/$target FILE)"
  done
  exit 1
fi
echo "No findings. New corpus inputs, if worth keeping, are in $WORK/<target>/corpus."
