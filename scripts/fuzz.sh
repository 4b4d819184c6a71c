#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, AddressSanitizer + UBSan, tree build-fuzz/) when needed
# and fuzzes one target or every target.
#   scripts/fuzz.sh [TARGET|all] [SECONDS]      fuzz for SECONDS each (default 60)
#   scripts/fuzz.sh --regress [TARGET|all]      run the stored corpus and crash inputs once
#   scripts/fuzz.sh --list                      list the targets
# New inputs that add coverage go to build-fuzz/corpus/TARGET (the stored corpus in
# tests/data/fuzz/TARGET is read, not written); a crash leaves its input in
# build-fuzz/artifacts/TARGET/ and stops with a non-zero status. Extra libFuzzer flags can be
# given in FUZZ_FLAGS (e.g. FUZZ_FLAGS="-runs=10000000").
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(scene_file block_text block_binary settings_tt2 zazodezive_old image_file targa_path
         load_zazodezive load_vozuzivuzu load_piercing load_darizorav load_vavevorova)
dir=build-fuzz
data=tests/data/fuzz

mode=fuzz
case "${1:-}" in
  --list) printf '%s\n' "${targets[@]}"; exit 0 ;;
  --regress) mode=regress; shift ;;
esac
which="${1:-all}"
seconds="${2:-60}"
if [ "$which" = all ]; then
  chosen=("${targets[@]}")
else
  printf '%s\n' "${targets[@]}" | grep -qx "$which" || { echo "fuzz: unknown target '$which' (see --list)" >&2; exit 2; }
  chosen=("$which")
fi

if [ ! -f "$dir/build.ninja" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DVELTOR_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
build_targets=()
for target in "${chosen[@]}"; do build_targets+=("${target}_fuzz"); done
cmake --build "$dir" --target "${build_targets[@]}" -j2

# Leaks are reported at exit only and would stop the short runs for memory the module keeps
# until unload; every other report stops the run.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

status=0
for target in "${chosen[@]}"; do
  binary="$dir/fuzz/${target}_fuzz"
  stored="$data/$target"
  crashes=()
  [ -d "$data/crashes/$target" ] && crashes=("$data/crashes/$target")
  if [ "$mode" = regress ]; then
    inputs=()
    [ -d "$stored" ] && inputs+=("$stored")
    inputs+=("${crashes[@]}")
    [ "${#inputs[@]}" -gt 0 ] || continue
    # Every stored input once; the folders are only read.
    files=()
    while IFS= read -r -d '' file; do files+=("$file"); done < <(find "${inputs[@]}" -type f -print0 | sort -z)
    echo "== fuzz regression: $target (${#files[@]} inputs)"
    "$binary" -rss_limit_mb=2048 -timeout=25 "${files[@]}" >"$dir/regress_$target.log" 2>&1 \
      || { status=1; tail -n 40 "$dir/regress_$target.log"; }
  else
    corpus="$dir/corpus/$target"
    mkdir -p "$corpus" "$dir/artifacts/$target"
    echo "== fuzz: $target for ${seconds}s"
    seeds=()
    [ -d "$stored" ] && seeds+=("$stored")
    # shellcheck disable=SC2086
    "$binary" "$corpus" "${seeds[@]}" -dict=fuzz/veltor.dict -max_total_time="$seconds" -timeout=25 \
      -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 -artifact_prefix="$dir/artifacts/$target/" \
      ${FUZZ_FLAGS:-} >"$dir/fuzz_$target.log" 2>&1 \
      || { status=1; tail -n 60 "$dir/fuzz_$target.log"; }
    grep -E "stat::number_of_executed_units|stat::average_exec_per_sec" "$dir/fuzz_$target.log" | tr '\n' ' ' || true
    echo
  fi
done
exit $status
