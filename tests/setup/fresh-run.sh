#!/usr/bin/env bash
# fresh-run.sh SOURCE_DIR CACHE_DIR VERSION_TEXT
# The README's run command on a fresh Debian 12: a copy of a minbase tree
# (scripts/fresh-debian.sh, cached in CACHE_DIR), the work tree's files
# copied in (no build trees), then, as root inside it with chroot,
# scripts/run.sh --version must install what it needs, build, print the
# version and exit 0; and the program installed into a prefix there must
# start from it alone, its build tree moved away. Exit 77 (skipped) where
# this machine cannot make the tree.
set -euo pipefail
src=$1
cache=$2
version=$3
fresh="$src/scripts/fresh-debian.sh"

status=0
"$fresh" base "$cache" >/dev/null || status=$?
if [ "$status" -eq 77 ]; then
    echo "skipped: no fresh Debian tree can be made here (see above)"
    exit 77
fi
[ "$status" -eq 0 ] || exit "$status"

work="$cache/work-run"
"$fresh" remove "$work"  # left by a run that was stopped
"$fresh" copy "$cache" "$work"
trap '"$fresh" remove "$work"' EXIT

mkdir "$work/root/sonolith"
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
     tar --null --no-recursion --ignore-failed-read -T - -cf -) | tar -xf - -C "$work/root/sonolith"

# As a new user's shell has it: none of this process's variables.
inside() {
    "$fresh" run "$work" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "cd /root/sonolith && $1"
}
expect_version() {
    local what=$1 out=$2
    if [ "$out" != "sonolith $version" ]; then
        echo "FAILED: $what printed '$out', not 'sonolith $version'"
        exit 1
    fi
    echo "$what: $out"
}

out=$(inside "scripts/run.sh --version") || { echo "FAILED: scripts/run.sh --version exited $?"; exit 1; }
expect_version "scripts/run.sh --version" "$out"

inside "cmake --install build-run --prefix /opt/sl >/dev/null && mv build-run build-run.away" ||
    { echo "FAILED: cmake --install build-run --prefix /opt/sl"; exit 1; }
out=$(inside "cd / && /opt/sl/bin/sonolith --version") || { echo "FAILED: /opt/sl/bin/sonolith --version exited $?"; exit 1; }
expect_version "/opt/sl/bin/sonolith --version" "$out"
