#!/usr/bin/env bash
# scripts/install-deps.sh run|test|all
# Installs the Debian 12 packages that are missing: "run" what building and
# running the editor needs, "test" that and what the tests need, "all" that
# and what scripts/test.sh --all needs (a fresh Debian tree, the package). It never
# removes a package: every install is --no-remove, so apt stops with its
# message rather than take anything away.
# "run" installs no sound server: the desktop has its own, and PortAudio
# reaches PulseAudio through libasound2-plugins and PipeWire through
# pipewire-alsa. "test" installs both servers for private test runs
# (scripts/with-pulse.sh): PipeWire, and PulseAudio where it installs without
# removing anything (it conflicts with the pipewire-alsa of a GNOME desktop).
# PipeWire's ALSA plug-in, whose package conflicts with PulseAudio, is then
# unpacked from its package into .deps/pipewire-alsa rather than installed.
# apt's own settings are honoured (APT_CONFIG, DPKG_ADMINDIR): with
# APT::Get::Simulate it only shows what it would do.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
set_name="${1:-test}"

RUN=(g++ cmake ninja-build pkg-config qt6-base-dev portaudio19-dev libasound2-plugins fonts-noto-cjk
     libsndfile1-dev libflac-dev libmpg123-dev qt6-translations-l10n)
TEST=(googletest libgtest-dev libgmock-dev libbenchmark-dev sox xvfb xauth desktop-file-utils
      appstream clang clang-format pulseaudio-utils dbus-daemon pipewire pipewire-bin wireplumber pipewire-pulse libsox-fmt-mp3
      xdotool xclip python3 make libxtst-dev libxdamage-dev lame flac)
ALL=(debootstrap debhelper dpkg-dev lintian)
case "$set_name" in
    run) PKGS=("${RUN[@]}") ;;
    test) PKGS=("${RUN[@]}" "${TEST[@]}") ;;
    all) PKGS=("${RUN[@]}" "${TEST[@]}" "${ALL[@]}") ;;
    *) echo "usage: $0 run|test|all" >&2; exit 2 ;;
esac

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
simulate=$(apt-config shell S APT::Get::Simulate | sed -n "s/^S='\(.*\)'$/\1/p")
case "$simulate" in true|yes|1) simulate=1; SUDO="" ;; *) simulate=0 ;; esac

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
missing_of() {
    local p
    for p in "$@"; do installed "$p" || echo "$p"; done
}
updated=0
# The package lists are read again once before the first install (not in a
# simulation, which must change nothing).
refresh() {
    [ "$updated" -eq 1 ] || [ "$simulate" -eq 1 ] && return 0
    $SUDO apt-get update -qq
    updated=1
}
install() {
    refresh
    echo "Installing: $*"
    $SUDO apt-get install -y -qq --no-remove --no-install-recommends "$@"
}

# The servers' packages enable their user services for every user; on a
# desktop that would start a second server at the next login, competing with
# the desktop's own for its socket. The tests start theirs by hand, so the
# services this run enabled are disabled again.
user_units() { find /etc/systemd/user -type l 2>/dev/null | sort; }
units_before=$(user_units)
restore_units() {
    local link unit
    [ "$simulate" -eq 1 ] && return 0
    for link in $(comm -13 <(echo "$units_before") <(user_units)); do
        unit=$(basename "$link")
        case "$unit" in pipewire*|wireplumber*|pulseaudio*) ;; *) continue ;; esac
        $SUDO systemctl --global disable --quiet "$unit" 2>/dev/null || $SUDO rm -f "$link"
        echo "Left the user service $unit disabled, as it was"
    done
}
trap restore_units EXIT

mapfile -t missing < <(missing_of "${PKGS[@]}")
[ ${#missing[@]} -gt 0 ] && install "${missing[@]}"
[ "$set_name" = run ] && exit 0

# PulseAudio only where nothing has to go for it.
if ! installed pulseaudio; then
    refresh
    if apt-get install -s -qq --no-remove --no-install-recommends pulseaudio >/dev/null 2>&1; then
        install pulseaudio
    else
        echo "pulseaudio cannot be installed without removing packages (a PipeWire desktop);" \
             "the tests use a private PipeWire instead"
    fi
fi

# PipeWire's ALSA plug-in for the tests, beside PulseAudio.
deps="$here/.deps/pipewire-alsa"
if ! installed pipewire-alsa && [ -z "$(find "$deps" -name 'libasound_module_pcm_pipewire.so' 2>/dev/null)" ]; then
    version=$(dpkg-query -W -f='${Version}' pipewire 2>/dev/null || true)
    if [ "$simulate" -eq 1 ]; then
        echo "Would unpack pipewire-alsa ${version} into $deps"
    else
        echo "Unpacking pipewire-alsa ${version} into $deps"
        tmp=$(mktemp -d)
        (cd "$tmp" && apt-get download -qq "pipewire-alsa${version:+=$version}")
        rm -rf "$deps"
        mkdir -p "$deps"
        dpkg-deb -x "$tmp"/pipewire-alsa_*.deb "$deps"
        rm -rf "$tmp"
    fi
fi
