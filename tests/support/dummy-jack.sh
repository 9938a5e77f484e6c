#!/usr/bin/env bash
# A JACK server on the dummy driver for the tests that need a real audio device (CTest starts
# and stops it around them, see tests/CMakeLists.txt).
#   dummy-jack.sh start NAME FOLDER   starts it; returns once it answers (within 20 s, or fails)
#   dummy-jack.sh stop NAME FOLDER    stops it (a server left by an interrupted run too)
# It runs under a server name of its own, so only tests given JACK_DEFAULT_SERVER=NAME see it;
# without real-time scheduling (none is needed, and CI may not grant it); and should the stop
# never come, it ends by itself after PAX_JACK_LIFETIME seconds (default 3600).
set -euo pipefail
action=${1:?start or stop} name=${2:?server name} folder=${3:?folder for the pid and log}
pidfile="$folder/$name.pid"
log="$folder/$name.log"

stop() {
    [ -f "$pidfile" ] || return 0
    local pid
    pid=$(cat "$pidfile")
    rm -f "$pidfile"
    kill -TERM "$pid" 2> /dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$pid" 2> /dev/null || return 0
        sleep 0.1
    done
    echo "jack: server $name did not stop within 5 s; killed" >&2
    kill -KILL "$pid" 2> /dev/null || true
}

case "$action" in
    start)
        command -v jackd > /dev/null || {
            echo "jack: jackd not found (bash scripts/setup.sh installs jackd2)" >&2
            exit 1
        }
        mkdir -p "$folder"
        stop
        # Output to the log and no terminal: nothing holds CTest's pipes open after this script.
        timeout -k 5 "${PAX_JACK_LIFETIME:-3600}" \
            jackd --no-realtime -n "$name" -d dummy -r 48000 -p 512 > "$log" 2>&1 < /dev/null &
        echo $! > "$pidfile"
        if jack_wait -w -t 20 -s "$name" > /dev/null 2>&1 && jack_wait -c -s "$name" > /dev/null 2>&1; then
            echo "jack: server $name runs (dummy driver, 48 kHz)"
        else
            echo "jack: server $name did not start within 20 s; its log:" >&2
            cat "$log" >&2
            stop
            exit 1
        fi
        ;;
    stop)
        stop
        echo "jack: server $name stopped"
        ;;
    *)
        echo "usage: dummy-jack.sh start|stop NAME FOLDER" >&2
        exit 2
        ;;
esac
