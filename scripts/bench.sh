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
cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_BUILD_BENCH=ON -DCORVANE_BUILD_TESTS=OFF >/dev/null || exit 1
cmake --build "$ROOT/$dir" -j "$(nproc)" --target benchmarks || exit 1

failed=()
shopt -s nullglob
for program in "$ROOT/$dir"/bench/*_bench; do
  [[ -x "$program" ]] || continue
  echo "== $(basename "$program")"
  "$program" "$@" || failed+=("$(basename "$program")")
done

if ((${#failed[@]})); then
  echo "OVER TARGET OR FAILED: ${failed[*]}"
  exit 1
fi
echo "all benchmarks within their targets"
