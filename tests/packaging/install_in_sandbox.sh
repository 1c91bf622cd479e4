#!/bin/sh
# Installs, removes and purges the package with apt in a copy-on-write view of this machine: an
# overlay over "/" whose changes land in a tmpfs, entered with chroot from fresh mount, PID and
# network namespaces (check_deb.sh starts it with unshare), so nothing reaches the machine itself.
# A stand-in systemctl records what the maintainer scripts ask of systemd; deb-systemd-helper and
# deb-systemd-invoke are the machine's own. Checks: installation enables and starts the service and
# puts the manual pages where man finds them; an upgrade moves an older installation's files out
# of /Library; removal stops it and lifts a block in /etc/hosts and
# /etc/resolver and takes out the browser policies while keeping the configuration; purge leaves no
# file of the package behind.
# Usage: install_in_sandbox.sh <deb> <empty work dir>   (as root, in namespaces of its own)
set -eu
deb="$1" work="$2"

fail() {
    echo "FAIL: $*" >&2
    [ ! -s "$work/apt.log" ] || { echo "apt-get said:" >&2; cat "$work/apt.log" >&2; }
    [ ! -s "$root/run/systemctl-calls" ] || { echo "systemctl calls:" >&2; cat "$root/run/systemctl-calls" >&2; }
    exit 1
}

mount --make-rprivate /
mount -t tmpfs tmpfs "$work"
mkdir "$work/upper" "$work/overlay-work" "$work/root"
root="$work/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/overlay-work" "$root"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/run"
mount -t tmpfs tmpfs "$root/tmp"
# The maintainer scripts talk to systemd only where it runs.
mkdir -p "$root/run/systemd/system"
# A policy-rc.d (containers and image builds have one) would forbid starting the service.
rm -f "$root/usr/sbin/policy-rc.d"
# man-db's trigger would rebuild the whole manual index; without this file it does nothing.
rm -f "$root/var/lib/man-db/auto-update"
cat >"$root/usr/bin/systemctl" <<'SCRIPT'
#!/bin/sh
# Records the call. Enabling (deb-systemd-helper asks for the preset, whose default on Debian is
# to enable) makes the links of the unit's WantedBy=, and is-enabled answers from them.
echo "systemctl $*" >>/run/systemctl-calls
for last; do :; done
case " $* " in
*" preset "* | *" enable "*)
    unit_file=$(ls /usr/lib/systemd/system/"$last" /lib/systemd/system/"$last" 2>/dev/null | head -n 1)
    for target in $(sed -n 's/^WantedBy=//p' "$unit_file"); do
        mkdir -p "/etc/systemd/system/$target.wants"
        ln -sf "$unit_file" "/etc/systemd/system/$target.wants/$last"
    done ;;
*" is-enabled "*)
    if ls /etc/systemd/system/*.wants/"$last" >/dev/null 2>&1; then echo enabled; exit 0; fi
    echo disabled; exit 1 ;;
*" is-active "*) [ -e /run/vantryd-active ] && exit 0; exit 3 ;;
*" --version "*) echo "systemd 252 (252.0)" ;;
esac
exit 0
SCRIPT
chmod 755 "$root/usr/bin/systemctl"
cp "$deb" "$root/tmp/vantry.deb"

inside() { chroot "$root" env DEBIAN_FRONTEND=noninteractive "$@"; }
apt() {
    inside apt-get -y -q -o Dpkg::Use-Pty=0 --no-install-recommends "$@" >"$work/apt.log" 2>&1 ||
        fail "apt-get $* failed"
}
called() { grep -qE "^systemctl .*$1 vantryd.service$" "$root/run/systemctl-calls"; }
managed() { grep -qF 'VANTRY MANAGED BLOCK' "$root/etc/hosts"; }

# Installation: enabled at boot, started, documented.
apt install /tmp/vantry.deb
[ -x "$root/usr/sbin/vantryd" ] || fail "vantryd not installed"
grep -qx "systemctl --system daemon-reload" "$root/run/systemctl-calls" || fail "no daemon-reload after installation"
called start || fail "the service was not started"
[ -L "$root/etc/systemd/system/multi-user.target.wants/vantryd.service" ] || fail "the service was not enabled"
[ -d "$root/var/log/vantry" ] || fail "the log directory was not created"
inside man -w vantryctl >/dev/null || fail "man does not find vantryctl(1)"
inside man -w 8 vantryd >/dev/null || fail "man does not find vantryd(8)"

# systemd-resolved set up after the package (apt configures what it recommends later): the
# running daemon is restarted, so that it starts over with the resolver there.
: >"$root/run/vantryd-active"
inside dpkg-trigger --no-await /lib/systemd/systemd-resolved >"$work/apt.log" 2>&1 &&
    inside dpkg --triggers-only --pending >>"$work/apt.log" 2>&1 || fail "the resolver's trigger did not run"
called restart || fail "the daemon was not restarted when systemd-resolved was set up"
rm "$root/run/vantryd-active"

# An upgrade from an installation that kept its files under /Library moves them into place.
old="$root/Library/Application Support/Vantry"
mkdir -p "$old/stats" "$root/Library/Logs/Vantry"
echo '{"blocklist": ["old.example"]}' >"$old/config.json"
echo "an old log line" >"$root/Library/Logs/Vantry/daemon.log"
apt install --reinstall /tmp/vantry.deb
[ ! -e "$root/Library" ] || fail "the upgrade left /Library: $(find "$root/Library" | head -5)"
grep -q old.example "$root/var/lib/vantry/config.json" || fail "the upgrade did not move the configuration"
grep -q "an old log line" "$root/var/log/vantry/daemon.log" || fail "the upgrade did not move the log"
called stop || fail "the daemon was not stopped before its files moved"

# What the running daemon would have left: a block, resolver files (one of them not ours), its
# configuration, statistics and log.
cp "$root/etc/hosts" "$work/hosts.before"
printf '%s\n' "# >>> VANTRY MANAGED BLOCK — DO NOT EDIT >>>" "0.0.0.0 youtube.com" ":: youtube.com" \
    "# <<< VANTRY MANAGED BLOCK <<<" >>"$root/etc/hosts"
mkdir -p "$root/etc/resolver"
printf '%s\n' "# Vantry managed — removed automatically when the block lifts. Do not edit." \
    "nameserver 127.0.0.1" >"$root/etc/resolver/youtube.com"
echo "nameserver 10.0.0.1" >"$root/etc/resolver/corp.example"
support="$root/var/lib/vantry"
mkdir -p "$support/stats" "$support/inbox"
echo '{}' >"$support/config.json"
echo '{}' >"$support/stats/2026-01-05.json"
echo "a log line" >"$root/var/log/vantry/daemon.log"
mkdir -p "$root/run/vantry"
echo '{}' >"$root/run/vantry/state.json"
# Its browser policies: its own Chromium file in directories it made, and its policy merged into an
# administrator's Firefox file, with the record of what stood there before.
mkdir -p "$root/etc/chromium/policies/managed" "$root/etc/firefox/policies"
printf '{\n  "DnsOverHttpsMode": "off"\n}\n' >"$root/etc/chromium/policies/managed/vantry-encrypted-dns.json"
firefox="$root/etc/firefox/policies/policies.json"
echo '{"policies": {"DisableTelemetry": true}}' >"$work/firefox.before"
echo '{"policies": {"DNSOverHTTPS": {"Enabled": false, "Locked": true},"DisableTelemetry": true}}' >"$firefox"
printf '%s' '{"createdDirectories": ["/etc/chromium", "/etc/chromium/policies", "/etc/chromium/policies/managed"],
  "firefox": {"fileExisted": true, "policiesExisted": true}}' >"$support/browser-policies.json"

# Removal: stopped, the block lifted, the configuration kept.
apt remove vantry
called stop || fail "the service was not stopped on removal"
[ ! -e "$root/usr/sbin/vantryd" ] || fail "vantryd still installed after removal"
! managed || fail "/etc/hosts keeps the managed block after removal"
cmp -s "$root/etc/hosts" "$work/hosts.before" || fail "/etc/hosts differs from before the block"
[ ! -e "$root/etc/resolver/youtube.com" ] || fail "a managed resolver file survived removal"
[ -e "$root/etc/resolver/corp.example" ] || fail "removal took a resolver file that was not ours"
[ -e "$support/config.json" ] && [ -e "$support/stats/2026-01-05.json" ] ||
    fail "removal deleted the configuration or the statistics"
[ ! -e "$root/etc/chromium" ] || fail "removal left the Chromium policy or its directories: $(find "$root/etc/chromium")"
cmp -s "$firefox" "$work/firefox.before" || fail "removal did not give Firefox's policies back: $(cat "$firefox")"
[ ! -e "$support/browser-policies.json" ] || fail "removal kept the record of the browser policies"
[ -e "$root/etc/vantry/encrypted-dns-endpoints" ] || fail "removal took the list of encrypted-DNS services (a conffile)"

# Purge: nothing of the package left anywhere. Every change to this machine's files is in the
# overlay's upper layer, so a path naming vantry there is a leftover.
apt purge vantry
[ ! -e "$root/Library" ] || fail "/Library left behind: $(find "$root/Library" | head -5)"
[ ! -e "$root/run/vantry" ] || fail "/run/vantry left behind: $(find "$root/run/vantry")"
leftovers=$(cd "$work/upper" && find . -ipath '*vantry*')
[ -z "$leftovers" ] || fail "left behind after purge: $leftovers"
[ -e "$root/etc/resolver/corp.example" ] || fail "purge took a resolver file that was not ours"
echo "installed, removed and purged with apt in a sandbox"
