#!/bin/sh
# Installs the build into a staging directory (never onto this machine) and checks that the
# programs and the service definition are in place and that the unit starts the installed daemon.
# Usage: check_install.sh <cmake> <build dir> <work dir> <sbindir> <bindir> <log dir> <label>
set -eu
cmake="$1" build="$2" work="$3" sbindir="$4" bindir="$5" logdir="$6" label="$7"

fail() { echo "FAIL: $*" >&2; exit 1; }

# A prefix of our own, unlike the configured one, shows that the unit follows the install-time
# prefix; DESTDIR keeps absolute destinations (the log directory, a /usr unit directory) inside
# the staging area.
prefix=/opt/vantry-check
stage="$work/stage"
rm -rf "$work"
mkdir -p "$work"
DESTDIR="$stage" "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install failed"; }

[ -x "$stage$prefix/$sbindir/vantryd" ] || fail "vantryd not installed in $prefix/$sbindir"
[ -x "$stage$prefix/$bindir/vantryctl" ] || fail "vantryctl not installed in $prefix/$bindir"
[ -d "$stage$logdir" ] || fail "log directory $logdir not created"

units=$(find "$stage" -name vantryd.service -path '*/systemd/system/*')
[ "$(echo "$units" | grep -c .)" -eq 1 ] || fail "expected one installed vantryd.service, found: $units"
unit="$units"

expect_line() {
    grep -qxF "$1" "$unit" || fail "$unit lacks the line: $1"
}
expect_line "ExecStart=$prefix/$sbindir/vantryd run"
expect_line "Restart=always"
expect_line "StandardOutput=journal"
expect_line "StandardError=journal"
expect_line "WantedBy=multi-user.target"
# The daemon's own directories are the service's; the capabilities it has are named.
expect_line "StateDirectory=vantry"
expect_line "RuntimeDirectory=vantry"
expect_line "LogsDirectory=vantry"
expect_line "ReadWritePaths=/etc"
grep -qE '^CapabilityBoundingSet=CAP_' "$unit" || fail "$unit does not bound the daemon's capabilities"

tmpfiles=$(find "$stage" -name vantry.conf -path '*/tmpfiles.d/*')
[ -n "$tmpfiles" ] && grep -qxF "d $logdir 0755 root root -" "$tmpfiles" ||
    fail "no tmpfiles.d entry creating $logdir"

# vantryctl's bash completion and the two manual pages, compressed.
for file in bash-completion/completions/vantryctl man/man1/vantryctl.1.gz man/man8/vantryd.8.gz; do
    [ -s "$(find "$stage$prefix" -path "*/share/$file" | head -n 1)" ] || fail "$file not installed under $prefix"
done

plist="$build/packaging/$label.plist"
grep -qF "<string>$prefix/$sbindir/vantryd</string>" "$plist" || fail "$plist does not start the installed vantryd"
if command -v xmllint >/dev/null 2>&1; then
    xmllint --noout "$plist" || fail "$plist is not well-formed"
fi

# systemd-analyze checks that the unit's command is executable, so it reads a copy pointing into
# the staging area, and leaves the manual page of Documentation= alone (it is not installed on
# this machine). It exits 0 on unknown keys and unparsable values, so any complaint fails too.
if command -v systemd-analyze >/dev/null 2>&1; then
    mkdir -p "$work/verify"
    sed "s#^ExecStart=#ExecStart=$stage#" "$unit" >"$work/verify/vantryd.service"
    if ! systemd-analyze verify --man=no "$work/verify/vantryd.service" >"$work/verify.log" 2>&1 ||
        [ -s "$work/verify.log" ]; then
        cat "$work/verify.log" >&2
        fail "systemd-analyze verify rejects the unit"
    fi
    # systemd's own rating of the sandbox, from 0 (locked down) to 10 (every door open).
    systemd-analyze security --offline=true "$work/verify/vantryd.service" >"$work/security.log" 2>&1 ||
        { cat "$work/security.log" >&2; fail "systemd-analyze security cannot rate the unit"; }
    exposure=$(sed -n 's/^.*Overall exposure level for vantryd\.service: \([0-9.]*\) .*$/\1/p' "$work/security.log")
    [ -n "$exposure" ] || { cat "$work/security.log" >&2; fail "no exposure level in systemd-analyze's rating"; }
    echo "exposure level of vantryd.service: $exposure"
    awk -v level="$exposure" 'BEGIN { exit !(level <= 4.0) }' ||
        { grep '✗' "$work/security.log" >&2; fail "the unit's exposure level $exposure is above 4.0"; }
else
    echo "systemd-analyze not found; unit syntax not verified"
fi
# The remote agent's user unit runs the installed vantryctl.
user_unit=$(find "$stage" -name vantry-remote.service -path '*/systemd/user/*')
[ "$(echo "$user_unit" | grep -c .)" -eq 1 ] || fail "expected one installed user unit vantry-remote.service, found: $user_unit"
grep -qxF "ExecStart=$prefix/$bindir/vantryctl remote run" "$user_unit" || fail "$user_unit does not start the installed vantryctl"
grep -qxF "WantedBy=default.target" "$user_unit" || fail "$user_unit is not wanted by the user's default target"
if command -v systemd-analyze >/dev/null 2>&1; then
    sed "s#^ExecStart=#ExecStart=$stage#" "$user_unit" >"$work/verify/vantry-remote.service"
    # A user manager wants a runtime directory of its own.
    mkdir -p -m 0700 "$work/runtime"
    if ! XDG_RUNTIME_DIR="$work/runtime" systemd-analyze verify --user --man=no "$work/verify/vantry-remote.service" \
        >"$work/verify-user.log" 2>&1 ||
        [ -s "$work/verify-user.log" ]; then
        cat "$work/verify-user.log" >&2
        fail "systemd-analyze verify rejects the user unit"
    fi
fi
echo "packaging checks passed"
