#!/usr/bin/env bash
# What a large hosts block costs every other lookup on the machine: getaddrinfo of
# a name the hosts file does not hold, against the hosts file the daemon writes for
# a number of blocked sites. Each case runs in its own mount and network
# namespaces with the file bound over /etc/hosts and an nsswitch.conf that asks
# the files source only, so the machine's /etc/hosts is never touched and no
# lookup leaves the machine.
#   sudo bench/hosts_lookup.sh HOSTS_LOOKUP [COUNT]
# HOSTS_LOOKUP is the bench program (build/release/bench/hosts_lookup). Prints a
# line a case: sites, sites routed, whether DNS is captured, names the block
# carries, median and mean.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: sudo bench/hosts_lookup.sh HOSTS_LOOKUP [COUNT]" >&2
  exit 2
fi
program=$(realpath "$1")
count=${2:-200}
if [ "$(id -u)" != 0 ]; then
  echo "bench/hosts_lookup.sh needs root for the mount namespace" >&2
  exit 1
fi
work=$(mktemp -d /tmp/vantry-hosts-XXXXXX)
trap 'rm -rf "$work"' EXIT
printf 'hosts: files\n' > "$work/nsswitch.conf"

# sites routed: nothing routed (no resolver to route through), the routing's
# limit of 10,000 domains, and every site covered; and the machine's DNS captured.
for case in "10 0 0" "10 0 1" "10 10 0" "100000 0 0" "100000 10000 0" "100000 100000 0" "100000 0 1"; do
  set -- $case
  names=$("$program" write "$1" "$2" "$3" "$work/hosts")
  figures=$(unshare --mount --net -- /bin/sh -c '
    mount --bind "$1/hosts" /etc/hosts && mount --bind "$1/nsswitch.conf" /etc/nsswitch.conf &&
    exec "$2" time unblocked.example.net "$3"' sh "$work" "$program" "$count")
  echo "sites=$1 routed=$2 captured=$3 hosts_names=$names $figures"
done
