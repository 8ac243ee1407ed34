#!/usr/bin/env bash
# Runs a command on a busy machine: two processes that only spin the processor for every
# processor this script may use, for as long as the command runs.
#
#   tools/busy.sh COMMAND [ARGUMENTS...]
#   taskset -c 6,7 tools/busy.sh ./build.sh test     # a busy two-core machine
#
# The spinners write nothing anywhere; they end with the command, or when the script is
# interrupted or terminated. The script exits with the command's status (128 + the signal's
# number when a signal ended it).
set -uo pipefail

if [ $# -eq 0 ]; then
    sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
fi

# nproc counts the processors of the CPU affinity this script inherited (taskset), and the
# spinners inherit the same affinity.
processors=$(nproc 2>/dev/null || echo 1)
spinners=()

stop_spinners() {
    local pid
    for pid in "${spinners[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${spinners[@]}"; do
        wait "$pid" 2>/dev/null
    done
    spinners=()
}

# Job control: every background job gets a process group of its own and keeps the default
# response to SIGINT (without it a background job ignores SIGINT, so the command could not be
# interrupted).
set -m

# On a signal: the spinners end, then the command's process group is sent the same signal (a
# Ctrl-C in the terminal reaches only this script's group), and the script ends as the signal
# asks once the command has ended.
on_signal() {
    local signal=$1 number=$2
    trap - INT TERM HUP
    stop_spinners
    if [ -n "${command_pid:-}" ]; then
        kill -"$signal" -- -"$command_pid" 2>/dev/null
        wait "$command_pid" 2>/dev/null
    fi
    exit $((128 + number))
}
trap 'on_signal INT 2' INT
trap 'on_signal TERM 15' TERM
trap 'on_signal HUP 1' HUP
trap stop_spinners EXIT

for ((i = 0; i < 2 * processors; i++)); do
    # Low priority is not asked for: the spinners compete with the command as other work would.
    sh -c 'while :; do :; done' </dev/null >/dev/null 2>&1 &
    spinners+=("$!")
done
echo "busy.sh: $((2 * processors)) spinners on $processors processor(s)" >&2

# The command runs in the background so that the traps above run as soon as a signal comes
# (bash runs a trap only between commands, and "wait" is interrupted by one).
"$@" &
command_pid=$!
status=0
wait "$command_pid" || status=$?
command_pid=
stop_spinners
exit "$status"
