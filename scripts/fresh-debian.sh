#!/usr/bin/env bash
# A fresh Debian 12 (minbase) system in a folder, for trying the project's
# scripts and packages as on a new machine. Needs root and debootstrap.
#
#   fresh-debian.sh base CACHE_DIR        makes (or reuses) the pristine tree
#                                         CACHE_DIR/base and prints its path
#   fresh-debian.sh copy CACHE_DIR WORK   a fresh working copy of it at WORK
#                                         (WORK must not exist)
#   fresh-debian.sh run WORK CMD [ARG...] runs CMD inside WORK with chroot,
#                                         with /proc, /dev and /dev/pts mounted
#                                         and the host's resolv.conf; unmounts
#                                         before it returns CMD's status
#   fresh-debian.sh remove WORK           unmounts what is still mounted below
#                                         WORK, then deletes it (only a copy
#                                         made by "copy"; refuses while
#                                         anything stays mounted)
#
# The base comes from the Debian mirror that this machine's apt sources name
# (read now, from /etc/apt/sources.list and sources.list.d, one-line and
# deb822 forms); nothing else names a host in the tree. Exit status 77: this
# machine cannot make one (not root, no debootstrap, no mirror for bookworm).
set -euo pipefail

suite=bookworm
marker=.fresh-debian-copy

die() {
    echo "fresh-debian.sh: $*" >&2
    exit 1
}
cannot() {
    echo "fresh-debian.sh: $*" >&2
    exit 77
}

# The first mirror of the host's sources that serves $suite (type deb).
host_mirror() {
    local f
    shopt -s nullglob
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        # deb [options] URI SUITE COMPONENT...
        awk -v suite="$suite" '
            { sub(/#.*/, "") }
            $1 != "deb" { next }
            { i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/ && i < NF) i++; i++ } }
            $(i + 1) == suite { print $i; exit }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        # Stanzas of fields parted by empty lines; continuation lines begin
        # with a blank; comment lines begin with #.
        awk -v suite="$suite" '
            function flush() {
                if (types ~ /(^| )deb( |$)/ && enabled !~ /^(no|false)$/ && (" " suites " ") ~ (" " suite " ")) {
                    split(uris, u, " ")
                    if (u[1] != "") { print u[1]; found = 1; exit }
                }
                types = uris = suites = field = ""; enabled = "yes"
            }
            BEGIN { enabled = "yes" }
            /^#/ { next }
            /^[ \t]*$/ { flush(); next }
            /^[ \t]/ { v = $0; gsub(/^[ \t]+|[ \t]+$/, "", v)
                       if (field == "uris") uris = uris " " v; else if (field == "suites") suites = suites " " v
                       next }
            { n = index($0, ":"); field = tolower(substr($0, 1, n - 1)); v = substr($0, n + 1)
              gsub(/^[ \t]+|[ \t]+$/, "", v)
              if (field == "types") types = v; else if (field == "uris") uris = v
              else if (field == "suites") suites = v; else if (field == "enabled") enabled = tolower(v) }
            END { if (!found) flush() }' "$f"
    done | head -n 1
}

# The absolute path of an existing directory; refuses the root and empty names.
checked_dir() {
    local d
    [ -n "${1:-}" ] || die "no folder given"
    [ -d "$1" ] || die "$1 is not a folder"
    d=$(realpath -e -- "$1")
    [ "$d" != / ] || die "refusing /"
    printf '%s\n' "$d"
}

# Mount points at or below $1, deepest first (the kernel's octal escapes undone).
mounts_below() {
    local dir=$1
    awk '{ print $5 }' /proc/self/mountinfo | while IFS= read -r m; do
        m=$(printf '%b' "$m")
        case "$m" in "$dir" | "$dir"/*) printf '%s\n' "$m" ;; esac
    done | sort -r
}

unmount_below() {
    local m
    while IFS= read -r m; do
        [ -n "$m" ] || continue
        # A lazy unmount where something inside still holds it: the tree is
        # detached at once, so nothing below is reached through it again.
        umount -- "$m" 2>/dev/null || umount -l -- "$m" || true
    done < <(mounts_below "$1")
}

# Deletes a tree once nothing is mounted below it; never crosses into
# another file system.
delete_tree() {
    local dir
    dir=$(checked_dir "$1")
    unmount_below "$dir"
    if [ -n "$(mounts_below "$dir")" ]; then
        echo "still mounted:" >&2
        mounts_below "$dir" >&2
        die "not deleting $dir"
    fi
    rm -rf --one-file-system -- "$dir"
}

cmd_base() {
    [ $# -eq 1 ] || die "usage: fresh-debian.sh base CACHE_DIR"
    [ "$(id -u)" -eq 0 ] || cannot "debootstrap needs root"
    command -v debootstrap >/dev/null || cannot "debootstrap is not installed"
    mkdir -p -- "$1"
    local cache mirror
    cache=$(checked_dir "$1")
    if [ -d "$cache/base" ]; then
        printf '%s\n' "$cache/base"
        return 0
    fi
    mirror=$(host_mirror)
    [ -n "$mirror" ] || cannot "no apt source of this machine names a mirror for $suite"
    # Made beside the base and renamed when complete: a base that exists is whole.
    if [ -d "$cache/base.new" ]; then delete_tree "$cache/base.new"; fi
    echo "Making a Debian $suite minbase tree from $mirror" >&2
    # apt inside reaches an https mirror only with the certificates, which a
    # system installed from such a mirror has.
    local include=()
    case "$mirror" in https://*) include=(--include=ca-certificates) ;; esac
    if ! debootstrap --variant=minbase "${include[@]}" "$suite" "$cache/base.new" "$mirror" >&2; then
        tail -n 30 "$cache/base.new/debootstrap/debootstrap.log" >&2 2>/dev/null || true
        delete_tree "$cache/base.new"
        die "debootstrap failed"
    fi
    # debootstrap's second stage mounts inside the tree; the base holds none.
    unmount_below "$cache/base.new"
    mv -T -- "$cache/base.new" "$cache/base"
    printf '%s\n' "$cache/base"
}

cmd_copy() {
    [ $# -eq 2 ] || die "usage: fresh-debian.sh copy CACHE_DIR WORK"
    local base
    base=$(checked_dir "$1")/base
    [ -d "$base" ] || die "no base tree in $1 (fresh-debian.sh base $1)"
    [ -n "$2" ] || die "no WORK given"
    [ ! -e "$2" ] || die "$2 exists (fresh-debian.sh remove $2)"
    cp -a --reflink=auto -- "$base" "$2"
    touch -- "$2/$marker"
}

cmd_run() {
    [ $# -ge 2 ] || die "usage: fresh-debian.sh run WORK CMD [ARG...]"
    local work
    work=$(checked_dir "$1")
    shift
    [ -e "$work/$marker" ] || die "$work is not a copy made by fresh-debian.sh copy"
    [ -z "$(mounts_below "$work")" ] || die "something is already mounted below $work"
    trap 'unmount_below "$work"' EXIT
    mount -t proc proc "$work/proc"
    mount --bind /dev "$work/dev"
    mount --bind /dev/pts "$work/dev/pts"
    rm -f -- "$work/etc/resolv.conf"
    cp -L -- /etc/resolv.conf "$work/etc/resolv.conf"
    local status=0
    chroot "$work" "$@" || status=$?
    unmount_below "$work"
    trap - EXIT
    [ -z "$(mounts_below "$work")" ] || die "could not unmount everything below $work"
    return "$status"
}

cmd_remove() {
    [ $# -eq 1 ] && [ -n "$1" ] || die "usage: fresh-debian.sh remove WORK"
    [ -e "$1" ] || return 0
    local work
    work=$(checked_dir "$1")
    [ -e "$work/$marker" ] || die "$work is not a copy made by fresh-debian.sh copy"
    delete_tree "$work"
}

[ $# -ge 1 ] || die "usage: fresh-debian.sh base|copy|run|remove ..."
what=$1
shift
case "$what" in
    base) cmd_base "$@" ;;
    copy) cmd_copy "$@" ;;
    run) cmd_run "$@" ;;
    remove) cmd_remove "$@" ;;
    *) die "unknown command $what (base, copy, run or remove)" ;;
esac
