#!/bin/sh
# Unpacks Debian's systemd-resolved package into DIR/unpacked without installing it (installing it
# would replace the machine's /etc/resolv.conf): the end-to-end tests run that resolver only inside
# their sandbox. A package unpacked before is reused. Tests run in parallel, so the fetch holds a
# lock: the second caller waits and then finds the package unpacked.
#   fetch-resolved.sh DIR
set -e
dir="$1"
mkdir -p "$(dirname "$dir")"
exec 9>"$dir.lock"
flock 9
[ -x "$dir/unpacked/lib/systemd/systemd-resolved" ] && exit 0
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
apt-get download systemd-resolved >download.log 2>&1
dpkg -x systemd-resolved_*.deb unpacked
