#!/usr/bin/env bash
# End-to-end test of `vhost farm` on the one-machine Slurm cluster of scripts/slurm-local.sh:
# renders the motion example through a job array and compares every frame byte for byte with a
# local `vhost render`; then spoils some outputs and checks that --resume renders just those;
# then makes one frame fail and checks that the others are still written and the failure is
# reported. The cluster is stopped again however the test ends.
#   scripts/farm_test.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

build="$(cd "${1:-build}" && pwd)"
vhost="$build/vhost"
scene="$PWD/examples/motion.json"
[ -x "$vhost" ] || { echo "farm_test: no $vhost (build it first)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/veltor-farm-test.XXXXXX")"
export VELTOR_SLURM_DIR="$work/slurm"
# Ports of the test's own, beside a cluster a user may run on the default ones.
export VELTOR_SLURM_PORT="${VELTOR_FARM_TEST_PORT:-16827}"
cleanup() {
  bash scripts/slurm-local.sh stop >/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "farm_test: FAILED: the command on line $LINENO failed" >&2' ERR

fail() { echo "farm_test: FAILED: $*" >&2; exit 1; }

daemon_pids() { bash scripts/slurm-local.sh status | sed -n 's/.*running (pid \([0-9]*\))$/\1/p' | tr '\n' ' '; }

bash scripts/slurm-local.sh start
export SLURM_CONF="$VELTOR_SLURM_DIR/slurm.conf"
pids="$(daemon_pids)"
[ "$(wc -w <<<"$pids")" -eq 3 ] || fail "expected three daemons, got pids '$pids'"
bash scripts/slurm-local.sh start >/dev/null
[ "$(daemon_pids)" = "$pids" ] || fail "a second start did not leave the running daemons alone"

mkdir -p "$work/local" "$work/farm out"
"$vhost" render "$scene" -o "$work/local/frame.png" --frames 1-6 >/dev/null

same_frames() {
  local frame
  for frame in "$@"; do
    cmp "$work/local/frame_000$frame.png" "$work/farm out/frame_000$frame.png" ||
      fail "frame $frame rendered on the farm differs from the local render"
  done
}

echo "farm_test: six frames in tasks of four"
"$vhost" farm "$scene" -o "$work/farm out/frame.png" --frames 1-6 --chunk 4 --wait
same_frames 1 2 3 4 5 6
[ "$(ls "$work/farm out/farm-logs" | wc -l)" -eq 2 ] || fail "expected one log per task"

echo "farm_test: resume after a lost, a cut and a half-written frame"
rm "$work/farm out/frame_0003.png"
head -c 2000 "$work/local/frame_0005.png" >"$work/farm out/frame_0005.png"
head -c 1000 "$work/local/frame_0006.png" >"$work/farm out/frame_0006.png.part"
rm "$work/farm out/frame_0006.png"
resumed="$("$vhost" farm "$scene" -o "$work/farm out/frame.png" --frames 1-6 --chunk 4 --resume --wait)"
echo "$resumed"
grep -q "for frame(s) 3 5 6;" <<<"$resumed" || fail "resume did not take exactly frames 3, 5 and 6"
same_frames 1 2 3 4 5 6
[ -z "$(find "$work/farm out" -name '*.part')" ] || fail "a temporary file was left behind"
"$vhost" farm "$scene" -o "$work/farm out/frame.png" --frames 1-6 --resume | grep -q "nothing to render" ||
  fail "a resume of a finished range submitted something"

echo "farm_test: a failing frame fails its task, the others are written"
cat >"$work/flaky vhost" <<EOF
#!/bin/bash
# Fails frame 4 the way vhost fails, runs the real vhost for every other frame.
for word in "\$@"; do
  [ "\$word" = 4-4 ] && { echo "vhost: frame 4 cannot be rendered here" >&2; exit 1; }
done
exec $(printf '%q' "$vhost") "\$@"
EOF
chmod +x "$work/flaky vhost"
mkdir "$work/flaky"
status=0
report="$("$vhost" farm "$scene" -o "$work/flaky/frame.png" --frames 3-5 --chunk 3 --vhost "$work/flaky vhost" --wait 2>&1)" ||
  status=$?
echo "$report"
[ "$status" -eq 1 ] || fail "a failed frame did not fail the farm run (exit $status)"
grep -q "frame 4 failed (exit 1): vhost: frame 4 cannot be rendered here" <<<"$report" || fail "the reason was not reported"
[ ! -e "$work/flaky/frame_0004.png" ] || fail "the failed frame has an output"
cmp "$work/local/frame_0003.png" "$work/flaky/frame_0003.png" || fail "frame 3 of the failing task differs"
cmp "$work/local/frame_0005.png" "$work/flaky/frame_0005.png" || fail "frame 5 after the failed one differs"

bash scripts/slurm-local.sh stop
for pid in $pids; do
  [ ! -d "/proc/$pid" ] || fail "daemon $pid still runs after stop"
done
echo "farm_test: passed"
