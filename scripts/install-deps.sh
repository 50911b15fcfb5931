#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need; does nothing
# when all of them are present.
set -euo pipefail
PKGS=(g++ cmake ninja-build pkg-config qt6-base-dev portaudio19-dev libasound2-plugins
      fonts-noto-cjk googletest libgtest-dev libgmock-dev pulseaudio libbenchmark-dev
      sox xvfb xauth desktop-file-utils appstream clang qt6-translations-l10n xdotool make)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
