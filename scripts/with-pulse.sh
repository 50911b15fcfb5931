#!/usr/bin/env bash
# with-pulse.sh CMD [ARG...]
# Runs CMD against a private sound server started for it and returns CMD's
# exit status. SONOLITH_SOUND_SERVER chooses the server: "pulseaudio",
# "pipewire" (pipewire + wireplumber + pipewire-pulse), or unset for
# PulseAudio where it is installed and PipeWire otherwise.
# The server lives in its own runtime directory under /tmp with a null sink as
# default sink and the sink's monitor as default source, so that playback can
# be recorded back. It never opens a sound card, and a server of the user's
# session is never used, even when one answers: the tests must not sound
# through the speakers or record from the microphone.
# PortAudio reaches the server through ALSA, whose default device is pointed
# at it: the pulse plug-in for PulseAudio, PipeWire's own plug-in for PipeWire
# (as a GNOME system has it; taken from the system or from the copy that
# scripts/install-deps.sh test unpacks into .deps/pipewire-alsa).
# SONOLITH_PIPEWIRE_ALSA names the unpacked plug-in, or "none": ALSA then
# reaches PipeWire through its PulseAudio service, as where pipewire-alsa is
# not installed. (With PipeWire's plug-in as the default, LowWave still opens
# its default device through the pulse plug-in, as on a GNOME desktop; the
# plug-in itself stays reachable as the device named "pipewire".)
# CMD sees SONOLITH_SOUND_SERVER (the kind started), SONOLITH_SOUND_ALSA (the
# ALSA plug-in of the default device: pipewire or pulse) and SONOLITH_SOUND_DIR; a
# call of this script inside CMD (CTest runs each audio test through it) uses
# that server instead of starting another.
# If the server cannot be started, CMD still runs, pointed at the private
# socket that nothing answers (the audio tests then fail with their own
# message, or skip under SONOLITH_NO_AUDIO=1).
set -u

if [ $# -eq 0 ]; then
    echo "usage: $0 CMD [ARG...]" >&2
    exit 2
fi

# This machine has no sound on purpose: the audio tests skip themselves.
if [ "${SONOLITH_NO_AUDIO:-}" = 1 ]; then
    exec "$@"
fi

here="$(cd "$(dirname "$0")/.." && pwd)"
want="${SONOLITH_SOUND_SERVER:-}"

answers() {
    # No autospawn: the check must not start a server of its own.
    PULSE_CLIENTCONFIG="$1/client.conf" PULSE_SERVER="unix:$1/$2" timeout 5 pactl info >/dev/null 2>&1
}

# Inside a run of this script: its server, if it is the kind asked for.
if [ -n "${SONOLITH_SOUND_DIR:-}" ] && [ -d "$SONOLITH_SOUND_DIR" ] &&
   { [ -z "$want" ] || [ "$want" = "${SONOLITH_SOUND_STARTED:-}" ]; }; then
    exec "$@"
fi

case "$want" in
    "") if command -v pulseaudio >/dev/null 2>&1; then kind=pulseaudio; else kind=pipewire; fi ;;
    pulseaudio|pipewire) kind="$want" ;;
    *) echo "with-pulse.sh: SONOLITH_SOUND_SERVER must be pulseaudio or pipewire" >&2; exit 2 ;;
esac

dir=$(mktemp -d /tmp/sonolith-sound.XXXXXX) || exit 1
chmod 700 "$dir"
mkdir -p "$dir/config" "$dir/state"
printf 'autospawn = no\n' >"$dir/client.conf"

pids=()
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[$i]}" 2>/dev/null
        wait "${pids[$i]}" 2>/dev/null
    done
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The servers' environment: everything they write stays in the private dir,
# and no session bus of the user's is reached.
server_env=(env -u DBUS_SESSION_BUS_ADDRESS -u PIPEWIRE_REMOTE -u PULSE_SERVER
            HOME="$dir" XDG_RUNTIME_DIR="$dir" PIPEWIRE_RUNTIME_DIR="$dir"
            XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state")
# A server ends with this script even when it is killed (CTest's time-out).
orphan_guard=()
setpriv --pdeathsig TERM true 2>/dev/null && orphan_guard=(setpriv --pdeathsig TERM)
start() {  # start LOG CMD...: in the background, pid kept for the cleanup
    local log="$1"
    shift
    "${server_env[@]}" "${orphan_guard[@]}" "$@" </dev/null >"$dir/$log" 2>&1 &
    pids+=($!)
}
alive() {
    local p
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null || return 1; done
}

start_pulseaudio() {
    command -v pulseaudio >/dev/null 2>&1 || { echo "pulseaudio is not installed" >"$dir/server.log"; return 1; }
    socket=native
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
    # Root needs --system=no (a per-user server) and tolerates the warning.
    start server.log pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --disallow-exit \
        --use-pid-file=no --log-target=stderr -F "$dir/server.pa"
    for _ in $(seq 1 100); do
        alive || return 1
        answers "$dir" "$socket" && return 0
        sleep 0.1
    done
    return 1
}

start_pipewire() {
    local p
    for p in pipewire wireplumber pipewire-pulse; do
        command -v "$p" >/dev/null 2>&1 || { echo "$p is not installed" >"$dir/server.log"; return 1; }
    done
    socket=pulse/native
    mkdir -p "$dir/config/pipewire/pipewire.conf.d" "$dir/config/wireplumber/main.lua.d" \
             "$dir/config/wireplumber/bluetooth.lua.d"
    cat >"$dir/config/pipewire/pipewire.conf.d/50-sonolith-null.conf" <<CONF
context.objects = [
    { factory = adapter
      args = {
          factory.name     = support.null-audio-sink
          node.name        = sonolith_null
          node.description = Sonolith_null
          media.class      = Audio/Sink
          audio.position   = [ FL FR ]
          object.linger    = true
          monitor.channel-volumes = true
      }
    }
]
CONF
    # The session manager opens no device of its own: no sound cards,
    # cameras or Bluetooth.
    cat >"$dir/config/wireplumber/main.lua.d/51-sonolith-no-devices.lua" <<'LUA'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
LUA
    printf 'bluez_monitor.enabled = false\n' >"$dir/config/wireplumber/bluetooth.lua.d/51-sonolith-no-devices.lua"
    # WirePlumber stops without a session bus: a private one.
    if command -v dbus-daemon >/dev/null 2>&1; then
        start dbus.log dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/bus"
        for _ in $(seq 1 50); do [ -S "$dir/bus" ] && break; sleep 0.05; done
        server_env+=(DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus")
    fi
    start pipewire.log pipewire
    for _ in $(seq 1 50); do [ -S "$dir/pipewire-0" ] && break; sleep 0.1; done
    start wireplumber.log wireplumber
    start pipewire-pulse.log pipewire-pulse
    for _ in $(seq 1 100); do
        alive || return 1
        # Up once the session manager has chosen the null sink as default.
        if answers "$dir" "$socket" &&
           PULSE_CLIENTCONFIG="$dir/client.conf" PULSE_SERVER="unix:$dir/$socket" \
               pactl info 2>/dev/null | grep -q '^Default Sink: sonolith_null$'; then
            PULSE_CLIENTCONFIG="$dir/client.conf" PULSE_SERVER="unix:$dir/$socket" \
                pactl set-default-source sonolith_null.monitor || return 1
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# ALSA's default device for the PipeWire run: PipeWire's plug-in, from the
# system where it is installed, otherwise from the unpacked package.
pipewire_alsa_conf() {
    local conf=/usr/share/alsa/alsa.conf.d/50-pipewire.conf deb lib
    deb="${SONOLITH_PIPEWIRE_ALSA:-$here/.deps/pipewire-alsa}"
    [ "$deb" = none ] && return 1
    # Where the system has it, alsa.conf loads it with the rest of alsa.conf.d.
    if [ ! -r "$conf" ]; then
        lib=$(find "$deb/usr/lib" -name libasound_module_pcm_pipewire.so 2>/dev/null | head -n 1)
        conf="$deb/usr/share/alsa/alsa.conf.d/50-pipewire.conf"
        if [ -z "$lib" ] || [ ! -r "$conf" ]; then
            echo "with-pulse.sh: PipeWire's ALSA plug-in is missing (scripts/install-deps.sh test unpacks it);" \
                 "ALSA reaches PipeWire through its PulseAudio service instead" >&2
            return 1
        fi
        printf 'pcm_type.pipewire { lib "%s" }\nctl_type.pipewire { lib "%s" }\n' \
            "$lib" "$(dirname "$lib")/libasound_module_ctl_pipewire.so" >"$dir/pipewire-types.conf"
        alsa_path="$alsa_path:$conf:$dir/pipewire-types.conf"
    fi
    cat >"$dir/asoundrc" <<'ALSA'
pcm.!default { type pipewire playback_node "-1" capture_node "-1" }
ctl.!default { type pipewire }
ALSA
}

socket=native
up=0
"start_$kind" && up=1

# The program's clients: pointed at the private server whatever happened.
export XDG_RUNTIME_DIR="$dir" PIPEWIRE_RUNTIME_DIR="$dir"
unset PIPEWIRE_REMOTE
export PULSE_SERVER="unix:$dir/$socket"
export PULSE_CLIENTCONFIG="$dir/client.conf"
export SONOLITH_SOUND_DIR="$dir" SONOLITH_SOUND_SERVER="$kind" SONOLITH_SOUND_STARTED="$kind"

# ALSA's default device must be the server even where no system file says so,
# and where a system file says another.
alsa_path=/usr/share/alsa/alsa.conf
if [ -r "$alsa_path" ]; then
    if [ "$kind" = pipewire ] && pipewire_alsa_conf; then
        export SONOLITH_SOUND_ALSA=pipewire
    else
        printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$dir/asoundrc"
        export SONOLITH_SOUND_ALSA=pulse
    fi
    # Loaded by a hook after the system's hooks (its alsa.conf.d, which points
    # the default at PulseAudio whenever a pulse server answers, and the
    # user's ~/.asoundrc), so that it wins over both.
    printf '@hooks.1 { func load files [ "%s" ] errors false }\n' "$dir/asoundrc" >"$dir/last.conf"
    export ALSA_CONFIG_PATH="$alsa_path:$dir/last.conf"
fi

if [ "$up" -ne 1 ]; then
    echo "with-pulse.sh: could not start a private $kind server; running without one" >&2
    for log in "$dir"/*.log; do
        [ -s "$log" ] && sed "s/^/  $(basename "$log" .log): /" "$log" | tail -n 20 >&2
    done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null; wait "${pids[$i]}" 2>/dev/null; done
    pids=()
fi

"$@"
exit $?
