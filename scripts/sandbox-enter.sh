#!/bin/sh
# Enters a throwaway sandbox root from inside fresh mount, network and PID
# namespaces (unshare --mount --net --pid --fork): mounts the system directories
# read-only under the root, gives it its own /proc and devices, brings the
# loopback up with a second address for stub servers (192.0.2.53), and runs the
# command chrooted, as root or as the user id given.
#   sandbox-enter.sh ROOT UID COMMAND [ARGUMENT...]
# Used by the end-to-end tests and by scripts/demo.
set -e
root="$1"; uid="$2"; shift 2
mount --make-rprivate /
for d in usr bin sbin lib lib32 lib64 libx32; do
  if [ -d "/$d" ] && [ ! -L "/$d" ]; then
    mount --rbind "/$d" "$root/$d"
    mount -o remount,bind,ro "$root/$d" 2>/dev/null || true
  fi
done
for f in null zero random urandom; do mount --bind "/dev/$f" "$root/dev/$f"; done
mount -t proc proc "$root/proc"
ip link set lo up
ip addr add 192.0.2.53/32 dev lo
ip addr add 2001:db8::53/128 dev lo nodad 2>/dev/null || true
if [ "$uid" != 0 ]; then exec chroot --userspec="$uid:$uid" "$root" "$@"; fi
exec chroot "$root" "$@"
