#!/usr/bin/env bash
# Sets up and runs the whole test suite: the release build, then the AddressSanitizer +
# UndefinedBehaviorSanitizer build and the ThreadSanitizer build, then a short fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
for kind in release asan tsan; do
  bash scripts/setup.sh "$kind"
  case "$kind" in release) dir=build ;; *) dir=build-$kind ;; esac
  echo "== tests: $kind"
  ctest --test-dir "$dir" --output-on-failure -j2 || status=1
done

# Fuzzing: the libFuzzer targets (ASan + UBSan) over their stored corpora and crash inputs, then a
# few seconds of fresh fuzzing each.
echo "== tests: fuzz"
bash scripts/fuzz.sh --regress all || status=1
bash scripts/fuzz.sh all "${VELTOR_FUZZ_SECONDS:-5}" || status=1
exit $status
