#!/bin/sh
# Builds the sample plug-in as a plug-in author does: a copy of its source in a folder of
# its own, the SDK folder's headers and library only, strategy/examples/README.md's line
# (plus warnings as errors and no undefined symbol).
# Usage: sdk_sample_build.sh <c++ compiler> <sdk folder> <sample source> <work folder>
set -eu
cxx=$1
sdk=$2
sample=$3
work=$4
rm -rf "$work"
mkdir -p "$work"
cp "$sample" "$work/my_strategy.cpp"
cd "$work"
"$cxx" -std=c++20 -shared -fPIC -Wall -Wextra -Werror -I"$sdk/include" my_strategy.cpp \
  -o my_strategy.so "$sdk/lib/Stratkit.so" -Wl,-rpath,'$ORIGIN/..' -Wl,--no-undefined
for export in CreateStrategy StrategyAbiVersion; do
  nm -D --defined-only my_strategy.so | grep -qw "$export" || {
    echo "my_strategy.so does not export $export" >&2
    exit 1
  }
done
echo "built $work/my_strategy.so with $sdk alone"
