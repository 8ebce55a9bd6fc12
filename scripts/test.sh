#!/usr/bin/env bash
# Builds the system and runs every test through CTest. Exits non-zero on any failure.
# The normal stage builds what users build (Release) with warnings as errors
# (CORVANE_WERROR). With CI=true it also runs the AddressSanitizer+UBSan build of the
# unit and integration tests and the ThreadSanitizer build of the concurrency tests.
# Prints each stage's time at the end.
set -uo pipefail
source "$(dirname "$0")/lib/common.sh"
cd "$ROOT"

ensure_packages || exit 1

jobs=$(( $(nproc) * 2 ))
failed=()
times=()
tails=()  # build folders whose tests failed: their last lines are printed at the end

# The last lines of each failed test's output in <build dir>, from CTest's log. The whole
# output is printed where the test failed; repeated at the end, where a log cut in its
# middle still shows it.
print_failure_tails() {
  local dir="$1" lines=80 name
  [[ -f "$dir/Testing/Temporary/LastTestsFailed.log" ]] || return
  while IFS=: read -r _ name; do
    echo "== the last $lines lines of $name ($dir)"
    awk -v want="$name" '
      $0 ~ /^[0-9]+\/[0-9]+ Testing: / { sub(/^[0-9]+\/[0-9]+ Testing: /, ""); on = ($0 == want); out = 0; next }
      on && $0 == "Output:" { out = 1; getline; next }
      on && out && $0 == "<end of output>" { on = 0; out = 0; next }
      on && out { print }' "$dir/Testing/Temporary/LastTest.log" | tail -n "$lines"
  done < "$dir/Testing/Temporary/LastTestsFailed.log"
}

# run_stage <name> <build dir> <ctest label regex or ""> <time limit s> <targets> [cmake options...]
# The limits add up to 4500 s (75 of CI's 90 minutes, the rest for the packages); each
# stage, pinned to two cores with the other cores busy, is to end within 75% of its own
# limit (docs/testing.md, "Time of the whole script").
run_stage() {
  local name="$1" dir="$2" labels="$3" limit="$4" targets="$5"
  shift 5
  local start=$SECONDS
  echo "== $name: build ($dir)"
  if ! timeout "$limit" bash -c 'source scripts/lib/common.sh; configure_and_build "$@"' _ \
      "$dir" "$targets" "$@"; then
    failed+=("$name-build")
    return
  fi
  echo "== $name: tests"
  local args=(--test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300)
  [[ -n "$labels" ]] && args+=(-L "$labels")
  if ! timeout $(( limit - (SECONDS - start) )) ctest "${args[@]}"; then
    failed+=("$name-tests")
    tails+=("$dir")
  fi
  echo "== $name: $(( SECONDS - start )) s"
  times+=("$name $(( SECONDS - start )) s")
}

run_stage normal build "" 1400 all -DCMAKE_BUILD_TYPE=Release -DCORVANE_WERROR=ON

if [[ "${CI:-}" == "true" ]]; then
  export ASAN_OPTIONS="detect_leaks=1"
  # Qt's and fontconfig's own once-per-process allocations (tests/lsan_suppressions.txt).
  export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan_suppressions.txt"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  run_stage asan build-asan "unit|integration" 2400 "tests_unit tests_integration" \
    -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=address -DCORVANE_BUILD_BENCH=OFF
  # The C library's freeing of a finished thread's thread-local blocks
  # (tests/tsan_suppressions.txt).
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tests/tsan_suppressions.txt"
  run_stage tsan build-tsan "tsan" 700 "tests_tsan" \
    -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=thread -DCORVANE_BUILD_BENCH=OFF
fi

echo "== stage times: ${times[*]}"
if ((${#failed[@]})); then
  for dir in "${tails[@]}"; do print_failure_tails "$dir"; done
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all stages passed"
