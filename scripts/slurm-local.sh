#!/usr/bin/env bash
# A one-machine Slurm cluster on localhost for trying `vhost farm` and for its tests.
#   scripts/slurm-local.sh start    bring munged, slurmctld and slurmd up (does nothing when they run)
#   scripts/slurm-local.sh status   say which of the three run; exit 0 only when all do
#   scripts/slurm-local.sh stop     stop the daemons this script started (by their pid files)
# Everything lives under $VELTOR_SLURM_DIR (default: $TMPDIR or /tmp, then veltor-slurm-UID): the
# configuration, the munge key and socket, state, spool, logs and pid files. The cluster needs no
# systemd and no cgroups: processes are tracked as plain Linux processes and no task plugin binds
# them. It listens on ports of its own ($VELTOR_SLURM_PORT and the one after, default 16817-16818).
# Clients find it through SLURM_CONF; `start` prints the export line to use.
set -euo pipefail

dir="${VELTOR_SLURM_DIR:-${TMPDIR:-/tmp}/veltor-slurm-$(id -u)}"
port="${VELTOR_SLURM_PORT:-16817}"
conf="$dir/slurm.conf"
munge_socket="$dir/munge/munge.socket"

die() { echo "slurm-local: $*" >&2; exit 1; }

# The pid in a pid file when that process still runs the named program.
running_pid() {
  local pid_file="$1" program="$2" pid
  [ -s "$pid_file" ] || return 1
  pid="$(tr -dc '0-9' <"$pid_file")"
  [ -n "$pid" ] && [ -r "/proc/$pid/comm" ] || return 1
  case "$(cat "/proc/$pid/comm")" in "$program"*) echo "$pid" ;; *) return 1 ;; esac
}

daemon_names=(munged slurmctld slurmd)
pid_file_of() {
  case "$1" in
    munged) echo "$dir/munge/munged.pid" ;;
    slurmctld) echo "$dir/slurmctld.pid" ;;
    slurmd) echo "$dir/slurmd.pid" ;;
  esac
}

find_program() {
  local name="$1" candidate
  for candidate in "$(command -v "$name" 2>/dev/null || true)" "/usr/sbin/$name" "/usr/bin/$name"; do
    [ -n "$candidate" ] && [ -x "$candidate" ] && { echo "$candidate"; return 0; }
  done
  die "$name not found: install Debian's munge, slurmctld, slurmd and slurm-client (scripts/setup.sh does)"
}

write_config() {
  local user cpus
  user="$(id -un)"
  cpus="$(nproc)"
  mkdir -p "$dir/state" "$dir/spool" "$dir/munge" "$dir/logs"
  chmod 700 "$dir/munge"
  cat >"$conf" <<EOF
# One-node cluster written by scripts/slurm-local.sh.
ClusterName=veltor-local
SlurmctldHost=localhost
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
AuthInfo=socket=$munge_socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/logs/slurmctld.log
SlurmdLogFile=$dir/logs/slurmd.log
SchedulerParameters=sched_interval=1
NodeName=localhost CPUs=$cpus RealMemory=1024 State=UNKNOWN
PartitionName=local Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
  if [ ! -s "$dir/munge/munge.key" ]; then
    (umask 077; head -c 1024 /dev/urandom >"$dir/munge/munge.key")
  fi
}

start_munged() {
  running_pid "$(pid_file_of munged)" munged >/dev/null && return 0
  rm -f "$munge_socket" "$munge_socket.lock"
  # --force: the socket folder is private to this cluster but munged also wants system folders
  # it does not use here to have root's ownership.
  "$(find_program munged)" --force --socket="$munge_socket" --key-file="$dir/munge/munge.key" \
    --pid-file="$(pid_file_of munged)" --log-file="$dir/logs/munged.log" --seed-file="$dir/munge/munged.seed" \
    || die "munged did not start (see $dir/logs/munged.log)"
}

start_slurm_daemon() {
  local name="$1"
  running_pid "$(pid_file_of "$name")" "$name" >/dev/null && return 0
  case "$name" in
    slurmctld) SLURM_CONF="$conf" "$(find_program slurmctld)" -f "$conf" ;;
    slurmd) SLURM_CONF="$conf" "$(find_program slurmd)" -f "$conf" -N localhost ;;
  esac || die "$name did not start (see $dir/logs/$name.log)"
}

wait_for_node() {
  local state="" tries
  for tries in $(seq 1 60); do
    state="$(SLURM_CONF="$conf" sinfo -h -n localhost -o %T 2>/dev/null | head -n1 || true)"
    case "$state" in
      idle*|mixed*|allocated*|completing*) return 0 ;;
      down*|drain*) SLURM_CONF="$conf" scontrol update nodename=localhost state=resume >/dev/null 2>&1 || true ;;
    esac
    sleep 0.5
  done
  die "the node did not come up (state '${state:-none}'; see $dir/logs)"
}

command_start() {
  write_config
  start_munged
  start_slurm_daemon slurmctld
  start_slurm_daemon slurmd
  wait_for_node
  echo "slurm-local: running under $dir"
  echo "export SLURM_CONF=$conf"
}

command_stop() {
  local name pid pids=()
  # slurmd first, so no job is handed out while the controller goes.
  for name in slurmd slurmctld munged; do
    if pid="$(running_pid "$(pid_file_of "$name")" "$name")"; then
      kill "$pid" 2>/dev/null || true
      pids+=("$pid")
    fi
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 50); do
      [ -d "/proc/$pid" ] || break
      sleep 0.1
    done
    [ -d "/proc/$pid" ] && kill -9 "$pid" 2>/dev/null || true
  done
  for name in "${daemon_names[@]}"; do rm -f "$(pid_file_of "$name")"; done
  echo "slurm-local: stopped"
}

command_status() {
  local name pid all=0
  for name in "${daemon_names[@]}"; do
    if pid="$(running_pid "$(pid_file_of "$name")" "$name")"; then
      echo "$name: running (pid $pid)"
    else
      echo "$name: not running"
      all=1
    fi
  done
  [ "$all" -eq 0 ] && echo "export SLURM_CONF=$conf"
  return "$all"
}

case "${1:-}" in
  start) command_start ;;
  stop) command_stop ;;
  status) command_status ;;
  *) echo "usage: scripts/slurm-local.sh start|stop|status" >&2; exit 2 ;;
esac
