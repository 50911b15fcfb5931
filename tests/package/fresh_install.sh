#!/usr/bin/env bash
# fresh_install.sh SOURCE_DIR WORK_DIR CACHE_DIR
# Installs the packages that build_package.sh left in WORK_DIR/src with apt into
# a fresh Debian 12 tree (scripts/fresh-debian.sh), then, inside it: the
# version prints, the editor starts once as an ordinary user and registers its
# Mixing plug-in, and the SDK example builds with pkg-config against the
# installed files.
set -euo pipefail
src=$1 work=$2 cache=$3
fresh="$src/scripts/fresh-debian.sh"
[ "$(id -u)" -eq 0 ] || { echo "needs root for the chroot"; exit 77; }
[ -n "$work" ] && [ "$work" != / ] || { echo "no work folder" >&2; exit 2; }

version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
debs=()
for p in sonolith libslfunc1 libshellrun1 sonolith-dev; do
    deb="$work/src/${p}_${version}_${arch}.deb"
    [ -f "$deb" ] || { echo "$deb is missing: Package.Builds makes it" >&2; exit 1; }
    debs+=("$deb")
done

status=0
"$fresh" base "$cache" >/dev/null || status=$?
[ "$status" -eq 77 ] && { echo "skipped: no fresh Debian tree can be made here"; exit 77; }
[ "$status" -eq 0 ] || exit "$status"
root="$work/fresh-root"
"$fresh" remove "$root"  # left by a run that was stopped
"$fresh" copy "$cache" "$root"
trap '"$fresh" remove "$root"' EXIT
mkdir "$root/tmp/debs"
cp "${debs[@]}" "$root/tmp/debs/"
inside_debs=()
for deb in "${debs[@]}"; do inside_debs+=("/tmp/debs/$(basename "$deb")"); done

# Inside the tree with none of this process's variables.
in_root() {
    "$fresh" run "$root" /usr/bin/env -i LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        DEBIAN_FRONTEND=noninteractive "$@"
}
in_root apt-get update -qq
# The packages and what an author builds the example with; apt resolves
# every dependency from the archive.
in_root apt-get install -y -qq --no-install-recommends "${inside_debs[@]}" g++ make pkg-config >/dev/null

fail=0
check() {  # check WHAT EXPECTED ACTUAL
    if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAILED: $1: '$3', expected '$2'"; fail=1; fi
}

check "sonolith --version" "sonolith Version $(cut -d- -f1 <<<"$version")" "$(in_root sonolith --version)"

# The first start of an ordinary user: no settings file, the bundled plug-in registered.
plugin=$(in_root dpkg -L sonolith | grep '/Mixing\.so$')
in_root sh -c 'mkdir -p /tmp/home && chown nobody: /tmp/home'
in_root setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/tmp/home QT_QPA_PLATFORM=offscreen \
    SONOLITH_SCREENSHOT=/tmp/home/shot.png timeout 60 sonolith || fail=1
check "first start registers the plug-in" "1=$plugin" \
    "$(sed -n '/^\[DLL\]$/,/^\[/s/^1=/1=/p' "$root/tmp/home/.config/sonolith/sonolith.ini" 2>/dev/null || true)"
check "first start painted the window" yes "$([ -s "$root/tmp/home/shot.png" ] && echo yes || echo no)"

# The SDK example, copied and built with pkg-config as its page says.
in_root sh -c 'cp -r /usr/share/doc/sonolith-dev/examples /tmp/invert && make -C /tmp/invert' || fail=1
check "example exports" "$(printf 'ExecuteFunc\nSLInfo')" \
    "$(in_root sh -c "nm -D --defined-only /tmp/invert/Invert.so | awk '\$2 == \"T\" {print \$3}' | sort")"
check "example's libraries found" "" "$(in_root ldd /tmp/invert/Invert.so | grep 'not found' || true)"
exit $fail
