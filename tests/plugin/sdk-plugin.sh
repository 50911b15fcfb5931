#!/bin/sh
# Builds one test plug-in as its author would: with the installed SDK alone,
# its flags from pkg-config.
#   sdk-plugin.sh PKGCONFIG-DIR COMPILER OUTPUT SOURCE [FLAG...]
set -eu
pcdir=$1 compiler=$2 out=$3 src=$4
shift 4
# Only the SDK's own files, wherever pkg-config would search besides.
flags=$(PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR="$pcdir" pkg-config --cflags --libs sonolith-slfunc)
# shellcheck disable=SC2086 # the flags are words
exec "$compiler" -fPIC -fvisibility=hidden -shared -Wall -Wextra "$@" -o "$out" "$src" $flags
