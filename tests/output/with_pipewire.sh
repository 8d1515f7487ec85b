#!/bin/bash
# Runs a test program beside a PipeWire of its own: a session bus
# (dbus-run-session), pipewire and wireplumber in a private runtime folder, so
# that the program and the clients it starts meet there and nowhere else.
# Usage: with_pipewire.sh PROGRAM [ARGS...]; exits with the program's status.
set -u

if [ -z "${MIRASOKU_PIPEWIRE_SESSION:-}" ]; then
    for tool in dbus-run-session pipewire wireplumber pw-cli pw-metadata; do
        if ! command -v "$tool" >/dev/null; then
            echo "with_pipewire.sh: $tool is not installed (scripts/setup.sh installs it)" >&2
            exit 1
        fi
    done
    export MIRASOKU_PIPEWIRE_SESSION=1
    exec dbus-run-session -- "$0" "$@"
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/mirasoku-pipewire.XXXXXX") || exit 1
chmod 700 "$home"
mkdir -m 700 "$home/run" "$home/config" "$home/state" "$home/data"
# Only the daemons' own configuration: none of the user's, nor their state.
export XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state"
export XDG_DATA_HOME="$home/data"
unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR
# No devices of the machine: its cameras and sound cards stay out of the tests.
mkdir -p "$XDG_CONFIG_HOME/wireplumber/main.lua.d" "$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d"
printf '%s\n' 'alsa_monitor.enabled = false' 'v4l2_monitor.enabled = false' 'libcamera_monitor.enabled = false' \
    >"$XDG_CONFIG_HOME/wireplumber/main.lua.d/60-no-devices.lua"
echo 'bluez_monitor.enabled = false' >"$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d/60-no-devices.lua"

pids=()
finish() {
    local status=$1 pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    if [ "$status" -ne 0 ]; then
        for log in "$home"/*.log; do echo "--- $log" >&2; tail -n 40 "$log" >&2; done
    fi
    rm -rf "$home"
    exit "$status"
}
trap 'finish 1' INT TERM

# Waits up to 60 s for a condition: generous, so a slow machine only waits longer.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 600); do
        "$@" && return 0
        sleep 0.1
    done
    echo "with_pipewire.sh: no $what after 60 s" >&2
    return 1
}
default_metadata() { pw-cli ls Metadata 2>/dev/null | grep -q 'metadata.name = "default"'; }

pipewire >"$home/pipewire.log" 2>&1 &
pids+=($!)
wait_for "PipeWire socket" test -S "$XDG_RUNTIME_DIR/pipewire-0" || finish 1
wireplumber >"$home/wireplumber.log" 2>&1 &
pids+=($!)
# The session manager is ready once it has made the default metadata.
wait_for "session manager" default_metadata || finish 1

# The program in a process group of its own, so that whatever it leaves
# running (a client it started, when it crashed) ends with it.
set -m
"$@" &
program=$!
wait "$program"
status=$?
kill -KILL -- "-$program" 2>/dev/null
finish "$status"
