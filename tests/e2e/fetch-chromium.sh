#!/bin/sh
# Unpacks Debian's chromium package, with the libraries it needs that this machine lacks, into
# DIR/unpacked without installing anything: the browser end-to-end test runs it only inside its
# sandbox, with DIR/unpacked's libraries on LD_LIBRARY_PATH. Unpacked before: reused. Tests run in
# parallel, so the fetch holds a lock: the second caller waits and then finds the browser unpacked.
#   fetch-chromium.sh DIR
set -e
dir="$1"
mkdir -p "$(dirname "$dir")"
exec 9>"$dir.lock"
flock 9
[ -x "$dir/unpacked/usr/lib/chromium/chromium" ] && exit 0
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
packages=$(apt-get install --dry-run --no-install-recommends chromium 2>/dev/null | sed -n 's/^Inst \([^ ]*\) .*/\1/p')
[ -n "$packages" ] || packages=chromium
# shellcheck disable=SC2086
apt-get download $packages >download.log 2>&1
for package in ./*.deb; do dpkg -x "$package" unpacked; done
