#!/usr/bin/env bash
# A private PulseAudio server for the tests: no sound card, its own HOME and runtime
# directories under DIR, clients on the unix socket DIR/native (anonymous), a pipe source on
# the FIFO DIR/fifo as the default source (s16le, 44100 Hz, stereo) and a null sink in the same
# format, whose monitor passes what is played into it unchanged (the harness's live input).
#
# Source it for the functions, or run it as a command:
#   eval "$(pulse.sh start DIR)"   starts the server, prints the environment to export
#   pulse_start DIR [SINK_ARGS]    the same, with more arguments of the null sink
#   pulse.sh stop DIR              stops the server by its pid
# The pipe source reads the FIFO only while a client records; feed it from the background.

pulse_env() {
    local dir
    dir=$(cd "$1" && pwd) || return 1
    echo "export PULSE_SERVER=unix:$dir/native"
}

pulse_start() {
    local dir="${1:?pulse_start DIR}" sink_args="${2:-}"
    mkdir -p "$dir" || return 1
    dir=$(cd "$dir" && pwd) || return 1
    if [[ -f "$dir/pulse.pid" ]] && kill -0 "$(cat "$dir/pulse.pid")" 2>/dev/null; then
        echo "pulse.sh: a server already runs for $dir" >&2
        return 1
    fi
    mkdir -p "$dir/home" "$dir/runtime" "$dir/state" || return 1
    chmod 700 "$dir/runtime"
    # The pipe source makes the FIFO itself and refuses one that exists.
    rm -f "$dir/native" "$dir/fifo"

    # setsid: the server must not get the terminal's or the test runner's signals.
    env -u PULSE_SERVER HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" PULSE_RUNTIME_PATH="$dir/runtime" \
        PULSE_STATE_PATH="$dir/state" XDG_CONFIG_HOME="$dir/home/.config" \
        setsid pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false \
            --use-pid-file=no --realtime=no --high-priority=no --log-target=stderr \
            -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
            -L "module-pipe-source source_name=corv_pipe file=$dir/fifo format=s16le rate=44100 channels=2" \
            -L "module-null-sink sink_name=corv_null format=s16le rate=44100 channels=2${sink_args:+ $sink_args}" \
            </dev/null >"$dir/pulse.log" 2>&1 &
    local pid=$!
    echo "$pid" >"$dir/pulse.pid"

    local i
    for ((i = 0; i < 100; i++)); do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "pulse.sh: pulseaudio exited; its log:" >&2
            cat "$dir/pulse.log" >&2
            rm -f "$dir/pulse.pid"
            return 1
        fi
        if PULSE_SERVER="unix:$dir/native" pactl info >/dev/null 2>&1; then
            PULSE_SERVER="unix:$dir/native" pactl set-default-source corv_pipe || { pulse_stop "$dir"; return 1; }
            pulse_env "$dir"
            return 0
        fi
        sleep 0.1
    done
    echo "pulse.sh: the server did not answer within 10 s; its log:" >&2
    cat "$dir/pulse.log" >&2
    pulse_stop "$dir"
    return 1
}

pulse_stop() {
    local dir="${1:?pulse_stop DIR}"
    local pidfile="$dir/pulse.pid"
    [[ -f "$pidfile" ]] || return 0
    local pid i
    pid=$(cat "$pidfile")
    if kill -TERM "$pid" 2>/dev/null; then
        for ((i = 0; i < 50; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null
    fi
    rm -f "$pidfile"
    return 0
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    set -u
    case "${1:-}" in
    start) pulse_start "${2:?usage: pulse.sh start DIR}" ;;
    stop) pulse_stop "${2:?usage: pulse.sh stop DIR}" ;;
    env) pulse_env "${2:?usage: pulse.sh env DIR}" ;;
    *)
        echo "usage: pulse.sh start|stop|env DIR" >&2
        exit 2
        ;;
    esac
fi
