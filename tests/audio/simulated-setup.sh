#!/usr/bin/env bash
# simulated-setup.sh STATE SET
# Runs scripts/install-deps.sh SET under apt's simulation against a made-up
# package state and prints what it would do (apt's Inst/Remv lines among it).
# STATE "plain": this machine's packages without the project's own and
# without any sound server; "gnome": that plus a Debian GNOME desktop
# (gnome-core, pipewire-audio with its pipewire-alsa, which conflicts with
# pulseaudio), as apt resolves it.
# Exit status: install-deps.sh's; 77 when the state cannot be made here (no
# package lists yet, or this machine's packages need one of those left out).
set -euo pipefail
state="$1"
set_name="$2"
here="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Sound servers, the desktop and the project's packages are left out of the
# base state (g++ and dbus-daemon stay: much of a system needs them).
python3 - "$work/status" <<'PY'
import sys
drop = {"pulseaudio", "pipewire", "pipewire-bin", "pipewire-pulse", "wireplumber",
        "pipewire-alsa", "pipewire-audio", "gnome-core", "pulseaudio-utils",
        "cmake", "ninja-build", "qt6-base-dev", "portaudio19-dev", "libasound2-plugins",
        "fonts-noto-cjk", "googletest", "libgtest-dev", "libgmock-dev", "libbenchmark-dev",
        "sox", "xvfb", "xauth", "desktop-file-utils", "appstream", "clang", "debootstrap"}
blocks = open("/var/lib/dpkg/status").read().split("\n\n")
keep = [b for b in blocks if b.strip() and b.split("\n", 1)[0].split(": ", 1)[-1] not in drop]
open(sys.argv[1], "w").write("\n\n".join(keep) + "\n\n")
PY

apt_sim=(apt-get -s -qq -o Dir::State::status="$work/status" -o Debug::NoLocking=true)
"${apt_sim[@]}" check >/dev/null 2>&1 || exit 77
if [ "$state" = gnome ]; then
    apt-cache show gnome-core pipewire-audio >/dev/null 2>&1 || exit 77
    # Every package the desktop brings, marked installed at the version apt
    # chose (upgrades replace the base's entry).
    mapfile -t pkgs < <("${apt_sim[@]}" install --no-install-recommends gnome-core pipewire-audio |
                         sed -n 's/^Inst \([^ ]*\) \(\[[^]]*\] \)\?(\([^ ]*\) .*/\1=\3/p')
    [ ${#pkgs[@]} -gt 0 ] || exit 77
    apt-cache show "${pkgs[@]}" >"$work/desktop"
    python3 - "$work/status" "$work/desktop" <<'PY'
import re, sys
fields = {"Package", "Architecture", "Version", "Multi-Arch", "Essential", "Priority", "Source",
          "Depends", "Pre-Depends", "Conflicts", "Breaks", "Replaces", "Provides", "Maintainer",
          "Description"}
def stanzas(text):
    return [b for b in text.split("\n\n") if b.strip()]
def name(b):
    return re.match(r"Package: (\S+)", b).group(1)
added = []
for b in stanzas(open(sys.argv[2]).read()):
    lines = [l for l in b.split("\n") if not l.startswith(" ") and l.split(":", 1)[0] in fields]
    lines.insert(1, "Status: install ok installed")
    added.append("\n".join(lines))
new = {name(b) for b in added}
base = [b for b in stanzas(open(sys.argv[1]).read()) if name(b) not in new]
open(sys.argv[1], "w").write("\n\n".join(base + added) + "\n\n")
PY
    "${apt_sim[@]}" check >/dev/null 2>&1 || { echo "the made-up desktop state is broken:" >&2; "${apt_sim[@]}" check >&2; exit 1; }
fi

cat >"$work/apt.conf" <<CONF
Dir::State::status "$work/status";
APT::Get::Simulate "true";
Debug::NoLocking "true";
CONF
mkdir -p "$work/info" "$work/updates"
touch "$work/available"
APT_CONFIG="$work/apt.conf" DPKG_ADMINDIR="$work" "$here/scripts/install-deps.sh" "$set_name" 2>&1
