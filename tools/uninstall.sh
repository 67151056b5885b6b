#!/bin/sh
# make uninstall: removes the files tools/install.sh recorded, then the folders
# it created (the prefix itself too, when the install made it), where they are
# empty, deepest first.
# Usage: uninstall.sh RECORD
set -eu
record=$1
if [ ! -f "$record" ]; then
    echo "uninstall: nothing recorded in $record (no make install from this build)" >&2
    exit 0
fi
sed -n 's/^f //p' "$record" | while read -r f; do
    if [ -e "$f" ] || [ -L "$f" ]; then
        rm -f "$f" && echo "-- Removed: $f"
    fi
done
sed -n 's/^d //p' "$record" | sort -r | while read -r d; do
    rmdir "$d" 2>/dev/null || true
done
rm -f "$record"
