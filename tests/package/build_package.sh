#!/usr/bin/env bash
# build_package.sh SOURCE_DIR WORK_DIR
# Builds the Debian packages as a packager would, from a copy of the tracked
# files in WORK_DIR/src (never in the source tree), then runs lintian on the
# .changes: no error and no warning. The .deb files stay in WORK_DIR/src for
# the fresh-system install.
set -euo pipefail
src=$1 work=$2
for tool in dpkg-buildpackage dh lintian git; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh all)" >&2; exit 1; }
done
[ -n "$work" ] && [ "$work" != / ] || { echo "no work folder" >&2; exit 2; }

version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
upstream=${version%-*}
out="$work/src"
rm -rf "$out"
mkdir -p "$out/sonolith-$upstream"
git -C "$src" ls-files -z | tar -C "$src" --null --no-recursion --ignore-failed-read -T - -cf - | tar -C "$out/sonolith-$upstream" -xf -

# As many jobs as the machine is shared for, at most.
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
cd "$out/sonolith-$upstream"
DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b

changes="$out/sonolith_${version}_$(dpkg --print-architecture).changes"
echo "lintian $changes"
# Overrides (debian/*.lintian-overrides) each say why.
lintian --fail-on error,warning --info "$changes"
echo "lintian: no error, no warning"
