#!/usr/bin/env bash
# Runs a command that now and then is not scheduled for a moment, as a loaded machine does to
# it: the command's process group is stopped (SIGSTOP) for about 250 ms, then continued
# (SIGCONT), at random every 0.3 to 1 s, until the command ends.
#
#   tools/stall.sh COMMAND [ARGUMENTS...]
#   STALL_HOLD_MS=150 tools/stall.sh build/release/tests/media_movie_tests --gtest_repeat=20
#
# STALL_HOLD_MS sets the hold (250 ms, each one up to a fifth longer or shorter), STALL_GAP_MS
# the shortest and longest time between holds ("300-1000"). The command runs in a process group
# of its own, so that the stops never reach this script; a process of it that was stopped
# before a hold (a test stops one on purpose) stays stopped after it. The script exits with the
# command's status (128 + the signal's number when a signal ended it).
set -uo pipefail

if [ $# -eq 0 ]; then
    sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
fi

hold_ms=${STALL_HOLD_MS:-250}
gap=${STALL_GAP_MS:-300-1000}
gap_min=${gap%-*}
gap_max=${gap#*-}
if ! [[ "$hold_ms" =~ ^[0-9]+$ && "$gap_min" =~ ^[0-9]+$ && "$gap_max" =~ ^[0-9]+$ ]] ||
    [ "$gap_min" -gt "$gap_max" ]; then
    echo "stall.sh: STALL_HOLD_MS is a number of milliseconds, STALL_GAP_MS two (\"300-1000\")" >&2
    exit 2
fi

# The holds wait on a pipe that never delivers (read's time-out, not a sleep command: starting
# one takes tens of milliseconds on a loaded machine, which would lengthen every hold). A
# signal's trap ends the wait at once.
exec {never}<> <(:)

# Job control: every background job gets a process group of its own (the command's is the one
# stopped, and its number is the command's process id) and keeps the default response to SIGINT
# (without it a background job ignores SIGINT, so the command could not be interrupted).
set -m

command_pid=
sleeper=
stopped=()
stat_state=
stat_parent=

# A random whole number of milliseconds from $1 to $2, as seconds for sleep.
random_seconds() {
    local ms=$(($1 + RANDOM % ($2 - $1 + 1)))
    printf '%d.%03d' $((ms / 1000)) $((ms % 1000))
}

command_alive() {
    [ -n "$command_pid" ] && kill -0 "$command_pid" 2>/dev/null
}

# Reads the process's line of /proc into `stat_state` (its state letter, "" when it is gone)
# and `stat_parent` (its parent's id). They follow the process's name in parentheses, which may
# itself hold spaces and parentheses. $1 may also name a thread, "PID/task/TID". (No command
# substitution: each would start a shell, tens of milliseconds on a loaded machine.)
read_stat() {
    local stat=
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null
    stat=${stat##*) }
    stat_state=${stat:0:1}
    stat=${stat#* }
    stat_parent=${stat%% *}
}

# Whether the process is stopped (by a signal, or traced).
is_stopped() {
    read_stat "$1"
    [[ "$stat_state" == [Tt] ]]
}

# Waits (up to about a fifth of a second) until no thread of the process runs any more: each
# thread stops a moment after kill returns. A gone process or thread runs nothing.
await_stop() {
    local i thread running
    for ((i = 0; i < 200; i++)); do
        running=
        for thread in /proc/"$1"/task/*; do
            read_stat "$1/task/${thread##*/}"
            case $stat_state in
            "" | [TtZXx]) ;;
            *)
                running=1
                break
                ;;
            esac
        done
        [ -z "$running" ] && return 0
        read -r -t 0.001 -u "$never"
    done
}

# Stops the command's process group for a hold and sets `stopped` to the processes stopped: the
# command first, so that it signals nothing meanwhile, then every other process of its group
# that is not stopped already. A process the command stopped on purpose (a test of what a
# stopped process does) stays stopped after the hold, as a busy machine would leave it: the
# hold continues only what it stopped. So that no process can stop another between the look at
# its state and the hold's own stop, the group is stopped a generation at a time: the parents
# of a generation are all seen stopped before their children's states are read (process ids
# wrap around, so their order says nothing). False when the command is stopped already or has
# ended.
stop_group() {
    local pid changed
    local -A parents=() seen=()
    stopped=()
    if is_stopped "$command_pid" || ! kill -STOP "$command_pid" 2>/dev/null; then
        return 1
    fi
    await_stop "$command_pid"
    stopped=("$command_pid")
    seen[$command_pid]=1
    for pid in $(pgrep -g "$command_pid"); do
        read_stat "$pid"
        [ -n "$stat_state" ] && parents[$pid]=$stat_parent
    done
    # A process whose parent lies outside the group (an orphan) counts as a child of the
    # command.
    for pid in "${!parents[@]}"; do
        [ -n "${parents[${parents[$pid]}]+set}" ] || parents[$pid]=$command_pid
    done
    changed=1
    while [ -n "$changed" ]; do
        changed=
        local generation=()
        for pid in "${!parents[@]}"; do
            if [ -z "${seen[$pid]+set}" ] && [ -n "${seen[${parents[$pid]}]+set}" ]; then
                generation+=("$pid")
            fi
        done
        for pid in "${generation[@]}"; do
            seen[$pid]=1
            changed=1
            if ! is_stopped "$pid" && kill -STOP "$pid" 2>/dev/null; then
                stopped+=("$pid")
            fi
        done
        for pid in "${generation[@]}"; do
            await_stop "$pid"
        done
    done
}

# Continues what the hold stopped, children before their parents: a parent that ran again
# first could stop a child on purpose that the hold would then continue.
continue_group() {
    local i
    for ((i = ${#stopped[@]} - 1; i >= 0; i--)); do
        kill -CONT "${stopped[i]}" 2>/dev/null
    done
}

# On a signal: the command's process group gets the same signal (a Ctrl-C in the terminal
# reaches only this script's group) and is continued, in case a hold had stopped it, so that it
# can act on the signal; the script ends as the signal asks once the command has ended.
on_signal() {
    local signal=$1 number=$2
    trap - INT TERM HUP
    [ -n "$sleeper" ] && kill "$sleeper" 2>/dev/null
    if [ -n "$command_pid" ]; then
        kill -"$signal" -- -"$command_pid" 2>/dev/null
        kill -CONT -- -"$command_pid" 2>/dev/null
        while command_alive; do
            wait "$command_pid" 2>/dev/null
        done
    fi
    exit $((128 + number))
}
trap 'on_signal INT 2' INT
trap 'on_signal TERM 15' TERM
trap 'on_signal HUP 1' HUP

"$@" {never}<&- &
command_pid=$!
holds=0
while :; do
    # The time between holds, or less when the command ends in it. The sleeps run in the
    # background and are waited for, so that a signal's trap runs at once.
    sleep "$(random_seconds "$gap_min" "$gap_max")" &
    sleeper=$!
    # (wait -n also returns when the command's job changes state without ending, and waits for
    # the sleep alone once the shell has reported the command's end.)
    wait -n "$sleeper" "$command_pid" 2>/dev/null
    if ! command_alive; then
        kill "$sleeper" 2>/dev/null
        wait "$sleeper" 2>/dev/null
        break
    fi
    wait "$sleeper" 2>/dev/null
    sleeper=
    # A stopped process does not end, so the hold need not watch the command.
    stop_group || continue
    holds=$((holds + 1))
    read -r -t "$(random_seconds $((hold_ms * 4 / 5)) $((hold_ms * 6 / 5)))" -u "$never"
    continue_group
    stopped=()
done
# The command's status, which the shell keeps after its end whether or not it reported it.
wait "$command_pid"
status=$?
command_pid=
echo "stall.sh: $holds hold(s) of about $hold_ms ms" >&2
exit "$status"
