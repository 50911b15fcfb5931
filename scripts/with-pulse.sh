#!/usr/bin/env bash
# with-pulse.sh CMD [ARG...]
# Runs CMD with a PulseAudio server reachable and returns CMD's exit status.
# When no server answers, starts a private one for the duration of CMD: its
# own XDG_RUNTIME_DIR under /tmp, a null sink as default sink and the sink's
# monitor as default source, so that playback can be recorded back. ALSA's
# default device is pointed at the server (PortAudio reaches it through ALSA).
# If the server cannot be started, CMD still runs (the audio tests then fail
# with their own message, or skip under SONOLITH_NO_AUDIO=1).
set -u

if [ $# -eq 0 ]; then
    echo "usage: $0 CMD [ARG...]" >&2
    exit 2
fi

server_answers() {
    # No autospawn: the check must not start a server of its own.
    PULSE_CLIENTCONFIG="$1" timeout 5 pactl info >/dev/null 2>&1
}

# This machine has no sound on purpose: the audio tests skip themselves.
if [ "${SONOLITH_NO_AUDIO:-}" = 1 ]; then
    exec "$@"
fi

if ! command -v pulseaudio >/dev/null 2>&1 || ! command -v pactl >/dev/null 2>&1; then
    echo "with-pulse.sh: pulseaudio/pactl not installed; running without a sound server" >&2
    exec "$@"
fi

dir=$(mktemp -d /tmp/sonolith-pulse.XXXXXX) || exec "$@"
chmod 700 "$dir"
printf 'autospawn = no\n' >"$dir/client.conf"

if server_answers "$dir/client.conf"; then
    rm -rf "$dir"
    exec "$@"
fi

cat >"$dir/server.pa" <<PA
load-module module-null-sink sink_name=sonolith_null sink_properties=device.description=Sonolith_null rate=44100 channels=2
# An idle null sink renders in 2 s blocks, so a new stream would wait up to 2 s
# for its first frame. A permanent silent low-latency stream keeps it ticking;
# it is connected while the sink is suspended, so that the sink restarts its
# clock with the short block when it resumes.
suspend-sink sonolith_null 1
load-module module-null-source source_name=sonolith_silence max_latency_msec=20 rate=44100 channels=2
load-module module-loopback source=sonolith_silence sink=sonolith_null latency_msec=20 source_dont_move=true sink_dont_move=true
suspend-sink sonolith_null 0
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
set-default-sink sonolith_null
set-default-source sonolith_null.monitor
PA

server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null
        wait "$server_pid" 2>/dev/null
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# HOME only for the server: its cookie and state files go to the private dir.
# Root needs --system=no (a per-user server) and tolerates the warning.
env HOME="$dir" XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state" \
    pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --disallow-exit \
    --use-pid-file=no --log-target=file:"$dir/server.log" -F "$dir/server.pa" \
    </dev/null >/dev/null 2>&1 &
server_pid=$!

export XDG_RUNTIME_DIR="$dir"
export PULSE_SERVER="unix:$dir/native"
export PULSE_CLIENTCONFIG="$dir/client.conf"

up=0
for _ in $(seq 1 100); do
    if ! kill -0 "$server_pid" 2>/dev/null; then break; fi
    if server_answers "$PULSE_CLIENTCONFIG"; then up=1; break; fi
    sleep 0.1
done

if [ "$up" -eq 1 ]; then
    # ALSA's default device must be the server even where no system file says so.
    alsa_top=/usr/share/alsa/alsa.conf
    if [ -r "$alsa_top" ]; then
        printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$dir/asoundrc"
        export ALSA_CONFIG_PATH="$alsa_top:$dir/asoundrc"
    fi
else
    echo "with-pulse.sh: could not start a PulseAudio server; running without one" >&2
    [ -r "$dir/server.log" ] && sed 's/^/  pulseaudio: /' "$dir/server.log" >&2
    unset PULSE_SERVER
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=""
fi

"$@"
exit $?
