# Shared by the rig wrappers: option parsing stops at "--", a fresh temporary
# folder per rig, and cleanup of every recorded PID on any exit.
set -uo pipefail

rig_pids=()
rig_tmp=$(mktemp -d "${TMPDIR:-/tmp}/rig-${RIG_NAME}.XXXXXX")
rig_child=

rig_cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  [ -n "$rig_child" ] && kill "$rig_child" 2>/dev/null
  declare -F rig_on_exit >/dev/null && rig_on_exit
  local pid
  for pid in "${rig_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${rig_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  rm -rf "$rig_tmp"
  exit "$rc"
}
trap rig_cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# A private tmpfs over /run/dbus (call it inside a mount namespace of the rig's
# own): a system bus started there is the only one reachable, and the machine's
# socket is hidden.
rig_private_dbus() {
  mkdir -p /run/dbus && mount -t tmpfs -o mode=0755 tmpfs /run/dbus
}

rig_fail() { echo "rig ${RIG_NAME}: $*" >&2; exit 2; }

# Waits up to $2 tenths of a second for the command in $1 to succeed.
rig_wait() {
  local i
  for i in $(seq "$2"); do eval "$1" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

# Runs the wrapped command in the background so a TERM from ctest reaches our trap.
rig_run() {
  [ $# -gt 0 ] || rig_fail "no command after --"
  "$@" &
  rig_child=$!
  wait "$rig_child"
  local rc=$?
  rig_child=
  return $rc
}
