#!/usr/bin/env bash
# Sets up and runs the whole test suite: the release build, then the AddressSanitizer +
# UndefinedBehaviorSanitizer build and the ThreadSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
for kind in release asan tsan; do
  bash scripts/setup.sh "$kind"
  case "$kind" in release) dir=build ;; *) dir=build-$kind ;; esac
  echo "== tests: $kind"
  ctest --test-dir "$dir" --output-on-failure -j2 || status=1
done
exit $status
