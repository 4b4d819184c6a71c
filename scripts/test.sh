#!/usr/bin/env bash
# Sets up and runs the whole test suite: the release build, then the AddressSanitizer +
# UndefinedBehaviorSanitizer build and the ThreadSanitizer build; then the module's plain loops in
# place of its SSE2 paths (only the module and outline tests, which compare both with the same
# golden outputs); the release vhost rendering through a one-machine Slurm cluster; last a short
# fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
for kind in release asan tsan; do
  bash scripts/setup.sh "$kind"
  case "$kind" in release) dir=build ;; *) dir=build-$kind ;; esac
  echo "== tests: $kind"
  ctest --test-dir "$dir" --output-on-failure -j2 || status=1
done

echo "== tests: no-simd"
cmake -S . -B build-nosimd -G Ninja -DVELTOR_NO_SIMD=ON -DVELTOR_BENCH=OFF >/dev/null
cmake --build build-nosimd --target module_tests capture_tests
./build-nosimd/module_tests || status=1
./build-nosimd/capture_tests --gtest_filter='Outline*:Scenes/Outline*:DistanceFX*' || status=1

# The farm: frames rendered as a Slurm job array match a local render. The script stops the
# cluster it started whatever happens.
echo "== tests: farm"
bash scripts/farm_test.sh build || status=1

# Fuzzing: the libFuzzer targets (ASan + UBSan) over their stored corpora and crash inputs, then a
# few seconds of fresh fuzzing each.
echo "== tests: fuzz"
bash scripts/fuzz.sh --regress all || status=1
bash scripts/fuzz.sh all "${VELTOR_FUZZ_SECONDS:-5}" || status=1
exit $status
