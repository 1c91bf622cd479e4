#!/bin/sh
# Builds the Debian package from a build tree and checks it: its control fields and maintainer
# scripts, that it holds the programs, the service, the manual pages, the bash completion and the
# Debian documentation files, that the manual pages describe every command and option the programs
# accept, lintian's verdict (where lintian is installed), and, as root, what installing, removing
# and purging it does (install_in_sandbox.sh, in namespaces of its own).
# Usage: check_deb.sh <cpack> <build dir> <work dir>
set -eu
cpack="$1" build="$2" work="$3"
here="$(cd "$(dirname "$0")" && pwd)"

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack could not build the package"; }
deb=$(find "$work/out" -maxdepth 1 -name 'vantry_*.deb')
[ "$(echo "$deb" | grep -c .)" -eq 1 ] || fail "expected one vantry_*.deb in $work/out, found: $deb"
echo "package: $deb"

# Control fields: the library dependencies come from dpkg-shlibdeps (versioned libc6), the
# resolver is recommended, never required.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = vantry ] || fail "package name is $(field Package)"
depends=$(field Depends)
echo "$depends" | grep -qE '(^|, )libc6 \(>= ' || fail "Depends lacks the versioned libc6 of dpkg-shlibdeps: $depends"
echo "$depends" | grep -qE '(^|, )libsystemd0($|,| )' || fail "Depends lacks libsystemd0: $depends"
echo "$depends" | grep -q systemd-resolved && fail "Depends names systemd-resolved: $depends"
[ "$(field Recommends)" = systemd-resolved ] || fail "Recommends is \"$(field Recommends)\""

dpkg-deb --control "$deb" "$work/control"
[ "$(cat "$work/control/conffiles")" = "/etc/vantry/encrypted-dns-endpoints
/etc/xdg/autostart/vantry-indicator.desktop" ] ||
    fail "conffiles is not the list of encrypted-DNS services and the indicator's autostart entry: $(cat "$work/control/conffiles")"
for script in postinst prerm postrm; do
    [ -x "$work/control/$script" ] || fail "maintainer script $script missing or not executable"
    sh -n "$work/control/$script" || fail "maintainer script $script does not parse"
done

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/sbin/vantryd ./usr/bin/vantryctl ./usr/bin/vantry-indicator ./etc/xdg/autostart/vantry-indicator.desktop \
    ./usr/lib/systemd/system/vantryd.service ./usr/share/man/man1/vantry-indicator.1.gz \
    ./usr/lib/tmpfiles.d/vantry.conf ./usr/share/man/man1/vantryctl.1.gz ./usr/share/man/man8/vantryd.8.gz \
    ./usr/share/bash-completion/completions/vantryctl ./usr/share/doc/vantry/copyright \
    ./usr/share/doc/vantry/changelog.gz ./usr/share/lintian/overrides/vantry ./etc/vantry/encrypted-dns-endpoints; do
    echo "$contents" | awk '{print $6}' | grep -qxF "$path" || fail "the package lacks $path"
done
# The log directory is the tmpfiles.d entry's to create, not the package's; in /etc only the list of
# encrypted-DNS services and the indicator's autostart entry, conffiles.
echo "$contents" | awk '{print $6}' |
    grep -vxE '\./|\./usr/.*|\./etc/|\./etc/vantry/|\./etc/vantry/encrypted-dns-endpoints|\./etc/xdg/|\./etc/xdg/autostart/|\./etc/xdg/autostart/vantry-indicator\.desktop' &&
    fail "the package ships files outside /usr and /etc/vantry"
echo "$contents" | awk '$2 != "root/root"' | grep . && fail "files not owned by root"

dpkg-deb -x "$deb" "$work/files"
# Built with Debian's hardening flags: position-independent, relocations read-only and bound at
# start, fortified functions and the stack protector where the code calls for them.
for program in usr/sbin/vantryd usr/bin/vantryctl; do
    file="$work/files/$program"
    readelf -hW "$file" | grep -q 'Type: *DYN' || fail "$program is not position-independent"
    readelf -lW "$file" | grep -q GNU_RELRO || fail "$program has no read-only relocations"
    readelf -dW "$file" | grep -qE 'FLAGS.*(BIND_NOW|NOW)' || fail "$program does not bind its symbols at start"
    readelf -sW --dyn-syms "$file" | grep -q '__[a-z_]*_chk@' || fail "$program calls no fortified function"
    readelf -sW --dyn-syms "$file" | grep -q '__stack_chk_fail@' || fail "$program has no stack protector"
done
grep -qxF "ExecStart=/usr/sbin/vantryd run" "$work/files/usr/lib/systemd/system/vantryd.service" ||
    fail "the unit does not start /usr/sbin/vantryd"
bash -c ". '$work/files/usr/share/bash-completion/completions/vantryctl' && complete -p vantryctl" \
    >/dev/null || fail "the bash completion does not register for vantryctl"

# The manual pages render without warnings and describe every subcommand, option and command the
# shipped programs accept. A described item is a tag at the start of an indented paragraph.
render() {
    zcat "$work/files/usr/share/man/$1" | groff -man -Tascii -P-cbou -ww 2>"$work/groff.log" >"$2"
    [ ! -s "$work/groff.log" ] || { cat "$work/groff.log" >&2; fail "groff warns about $1"; }
}
render man1/vantryctl.1.gz "$work/vantryctl.txt"
render man8/vantryd.8.gz "$work/vantryd.txt"
described() { grep -qE "^ +$1( |$)" "$2"; }
vantryctl="$work/files/usr/bin/vantryctl"
subcommands=$("$vantryctl" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z-]*\) .*/\1/p')
[ -n "$subcommands" ] || fail "no subcommands in vantryctl --help"
for subcommand in $subcommands; do
    described "$subcommand" "$work/vantryctl.txt" || fail "vantryctl(1) does not describe $subcommand"
    for option in $("$vantryctl" "$subcommand" --help | sed -n 's/^  \(-h, \)\{0,1\}--\([a-z-]*\).*/\2/p'); do
        grep -qwF -- "--$option" "$work/vantryctl.txt" || fail "vantryctl(1) does not mention --$option ($subcommand)"
    done
done
commands=$("$work/files/usr/sbin/vantryd" | sed -n 's/^  vantryd \([a-z-]*\) .*/\1/p')
[ -n "$commands" ] || fail "no commands in vantryd's usage"
for command in $commands; do
    described "$command" "$work/vantryd.txt" || fail "vantryd(8) does not describe $command"
done

if command -v lintian >/dev/null 2>&1; then
    # Clean means no error and no warning; the informational tags are shown, and each one left
    # is one the package means (packaging/debian/lintian-overrides says why where it is kept).
    lintian --fail-on error,warning --info --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
        { cat "$work/lintian.log" >&2; fail "lintian reports errors or warnings"; }
    cat "$work/lintian.log"
else
    echo "lintian not installed; the package was not linted"
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "not root: installing, removing and purging the package skipped"
elif ! unshare --mount --pid --net --fork true 2>/dev/null; then
    echo "no namespaces: installing, removing and purging the package skipped"
else
    mkdir -p "$work/sandbox"
    unshare --mount --pid --net --fork sh "$here/install_in_sandbox.sh" "$deb" "$work/sandbox"
fi
echo "package checks passed"
