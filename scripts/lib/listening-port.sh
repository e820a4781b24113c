# Sourced by the scripts that start the stand-in or its broker, which print "LISTENING 127.0.0.1 <port>" once
# they take connections.

# shellcheck shell=bash
# They say it within a second; this only bounds a broken start.
listen_timeout_s=15

# listening_port OUTPUT PID: prints the port once OUTPUT holds the line; prints nothing when process PID ends
# first or the time runs out.
listening_port() {
    local output=$1 pid=$2 port='' tries
    for ((tries = 0; tries < listen_timeout_s * 10; ++tries)); do
        port=$(sed -n 's/^LISTENING 127\.0\.0\.1 \([0-9][0-9]*\)$/\1/p' "$output")
        if [ -n "$port" ] || ! kill -0 "$pid" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    echo "$port"
}
