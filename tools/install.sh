#!/bin/sh
# make install: cmake --install into PREFIX (under $DESTDIR when set), and a
# record of the files it wrote (CMake's install_manifest.txt) and the folders
# it created, for tools/uninstall.sh.
# Usage: install.sh BUILD_DIR PREFIX RECORD
set -eu
build=$1 prefix=$2 record=$3
case "$prefix" in /*) ;; *) echo "install: PREFIX must be an absolute path, not '$prefix'" >&2; exit 2 ;; esac
root="${DESTDIR:-}$prefix"

# The folders an install has are those of a trial install into an empty one;
# the ones missing under the real prefix now are those the install creates.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR= cmake --install "$build" --prefix "$stage" >/dev/null
new_dirs=$(cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | while read -r d; do
    [ -d "$root/$d" ] || echo "$root/$d"
done)
# The prefix itself, and the folders above it, when the install creates them.
up=$root
while [ ! -d "$up" ] && [ "$up" != / ] && [ "$up" != . ]; do
    new_dirs="$new_dirs
$up"
    up=$(dirname "$up")
done
new_dirs=$(echo "$new_dirs" | grep -v '^$' || true)

cmake --install "$build" --prefix "$prefix"
mkdir -p "$(dirname "$record")"
{
    [ -f "$record" ] && cat "$record"
    # The manifest names the files without DESTDIR: record where they really are,
    # or an uninstall would take files from a real install at the same prefix.
    awk -v d="${DESTDIR:-}" '{ print "f " (d != "" && index($0, d "/") != 1 ? d : "") $0 }' \
        "$build/install_manifest.txt"  # its last line has no newline
    [ -z "$new_dirs" ] || echo "$new_dirs" | sed 's|^|d |'
} | sort -u > "$record.new"
mv "$record.new" "$record"
