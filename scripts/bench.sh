#!/usr/bin/env bash
# Builds the benchmarks into build-bench/ (RelWithDebInfo, the build that ships) and runs every benchmark program.
# Each program prints its figures beside baselines measured in the same run, with the
# ratio and its target, and exits non-zero when a ratio exceeds its target (see
# docs/benchmarks.md). Extra arguments go to every program (--benchmark_filter=...).
# Exits non-zero when any program did.
set -uo pipefail
source "$(dirname "$0")/lib/common.sh"
cd "$ROOT"

ensure_packages || exit 1

dir=build-bench
# CORVANE_STAGE_TIMES: the follow path's stage marks, printed by copytrade_bench.
cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_BUILD_BENCH=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_STAGE_TIMES=ON >/dev/null || exit 1
cmake --build "$ROOT/$dir" -j "$(nproc)" --target benchmarks || exit 1

failed=()
shopt -s nullglob
for program in "$ROOT/$dir"/bench/*_bench; do
  [[ -x "$program" ]] || continue
  echo "== $(basename "$program")"
  "$program" "$@" || failed+=("$(basename "$program")")
done

# The longer copy-trading chaos run (docs/benchmarks.md): many seeds over the simulated
# broker and the program as processes of their own, for each back-end pair and link mode
# of CHAOS_RUNS ("<sample>-<order>:<mode>" words). It lives with the tests (tests/chaos/),
# so it is built in a folder of its own with the tests on. CHAOS_SEEDS (1-20) and
# CHAOS_EVENTS (400) size each run.
chaos_dir=build-bench-chaos
chaos_runs=${CHAOS_RUNS:-"CTP-CTP:0 KSB2C0-XT:0 ZDWP-YSWP:0 KSB2C-CTP:0 CTP-CTP:1 CTP-CTP:2"}
if cmake -S "$ROOT" -B "$ROOT/$chaos_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_BUILD_BENCH=OFF >/dev/null &&
  cmake --build "$ROOT/$chaos_dir" -j "$(nproc)" --target copytrade_chaos >/dev/null; then
  for run in $chaos_runs; do
    echo "== copytrade_chaos ${run%:*} mode ${run#*:}"
    "$ROOT/$chaos_dir/tests/copytrade_chaos" --seeds "${CHAOS_SEEDS:-1-20}" \
      --events "${CHAOS_EVENTS:-400}" --pair "${run%:*}" --mode "${run#*:}" ||
      failed+=("copytrade_chaos ${run}")
  done
else
  failed+=(copytrade_chaos)
fi

if ((${#failed[@]})); then
  echo "OVER TARGET OR FAILED: ${failed[*]}"
  exit 1
fi
echo "all benchmarks within their targets"
