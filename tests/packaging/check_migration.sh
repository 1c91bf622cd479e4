#!/bin/sh
# Checks packaging/debian/migrate-library-paths on trees laid out as an installation of 1.5.1 left
# them: everything arrives in /var/lib, /run and /var/log with its content, modes and owners,
# nothing of ours stays under /Library (another program's files there do), an interrupted
# migration is finished, and a second run changes nothing. As root it repeats the first case with
# /var on a file system of its own, where the move is a copy.
# Usage: check_migration.sh <migrate-library-paths> <work dir>
set -eu
export LC_ALL=C
migrate="$1" work="$2" inside="${3:-}"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Every path under a root with its type, mode, owner and content digest.
inventory() {
    (cd "$1" && find . -mindepth 1 -printf '%y %m %u:%g %p\n' | sort | while read -r type mode owner path; do
        if [ "$type" = f ]; then digest=$(sha256sum <"$path" | cut -c1-16); else digest=-; fi
        echo "$type $mode $owner $digest $path"
    done | sort)
}

# An old installation's tree under ROOT, with ANOTHER program's files beside it when asked.
old_tree() {
    support="$1/Library/Application Support/Vantry"
    mkdir -p "$support/inbox" "$support/outbox" "$support/stats" "$1/Library/Logs/Vantry"
    chmod 755 "$support" "$support/outbox"
    chmod 1733 "$support/inbox"
    chmod 700 "$support/stats"
    echo '{"blocklist": ["youtube.com"]}' >"$support/config.json"
    (umask 077 && echo '{"hashBase64": "c2VjcmV0"}' >"$support/secret.json" && echo backup >"$support/.config.bak")
    echo '{"phase": "focus"}' >"$support/state.json"
    echo '{"bootID": "b"}' >"$support/trusted-time.json"
    echo '{"focusSeconds": 60}' >"$support/stats/daemon-2026-01-05.json"
    echo '{"id": "x"}' >"$support/outbox/resp-x.json"
    echo "[2026-01-05T08:00:00Z] vantryd 1.5.1 starting" >"$1/Library/Logs/Vantry/daemon.log"
    chmod 640 "$1/Library/Logs/Vantry/daemon.log"
    if [ "${2:-}" = another ]; then
        mkdir -p "$1/Library/Other"
        echo theirs >"$1/Library/Other/file"
    fi
}

# The directories above ours, which the system has anyway.
parents=' \./(var|var/lib|var/log|run)$'

# What the tree at ROOT must look like after the migration, from the inventory taken before.
expected() {
    sed -e 's#\./Library/Application Support/Vantry/state\.json$#./run/vantry/state.json#' \
        -e 's#\./Library/Application Support/Vantry/trusted-time\.json$#./run/vantry/trusted-time.json#' \
        -e 's#\./Library/Application Support/Vantry#./var/lib/vantry#' \
        -e 's#\./Library/Logs/Vantry#./var/log/vantry#' "$1" |
        grep -vE ' \./Library/(Logs|Application Support)$' | grep -vE "$parents" | sort >"$1.moved"
    # The heartbeat's directory is made for it.
    if grep -q ' \./run/vantry/' "$1.moved"; then echo "d 755 root:root - ./run/vantry" >>"$1.moved"; fi
    # /Library itself stays only for another program's files.
    if grep -q ' \./Library/' "$1.moved"; then sort "$1.moved"; else grep -v ' \./Library$' "$1.moved" | sort; fi
}

check_case() {
    name="$1" root="$2"
    inventory "$root" >"$work/$name.before"
    "$migrate" "$root" || fail "$name: the migration failed"
    inventory "$root" | grep -vE "$parents" >"$work/$name.after"
    expected "$work/$name.before" >"$work/$name.expected"
    diff -u "$work/$name.expected" "$work/$name.after" || fail "$name: the tree after the migration differs"
    inventory "$root" >"$work/$name.once"
    "$migrate" "$root" || fail "$name: the second run failed"
    inventory "$root" >"$work/$name.twice"
    diff -u "$work/$name.once" "$work/$name.twice" || fail "$name: the second run changed the tree"
}

# The case with /var on a file system of its own, run again in a mount namespace (below).
if [ "$inside" = --across-file-systems ]; then
    mount --make-rprivate /
    mount -t tmpfs tmpfs "$work/across/var"
    check_case across "$work/across"
    [ ! -e "$work/across/Library" ] || fail "across: /Library left behind"
    exit 0
fi

rm -rf "$work"
mkdir -p "$work"

old_tree "$work/alone"
check_case alone "$work/alone"
[ ! -e "$work/alone/Library" ] || fail "alone: /Library left behind: $(find "$work/alone/Library")"

old_tree "$work/shared" another
check_case shared "$work/shared"
[ -f "$work/shared/Library/Other/file" ] || fail "shared: another program's file under /Library went"

# Interrupted after the copy was renamed into place: the old tree is a leftover.
old_tree "$work/interrupted"
mkdir -p "$work/interrupted/var/lib"
cp -a "$work/interrupted/Library/Application Support/Vantry" "$work/interrupted/var/lib/vantry"
: >"$work/interrupted/var/lib/vantry/.migrated-from-library"
echo '{"blocklist": ["changed.example"]}' >"$work/interrupted/var/lib/vantry/config.json"
"$migrate" "$work/interrupted" || fail "interrupted: the migration failed"
[ ! -e "$work/interrupted/Library/Application Support/Vantry" ] || fail "interrupted: the leftover stayed"
[ ! -e "$work/interrupted/var/lib/vantry/.migrated-from-library" ] || fail "interrupted: the mark stayed"
grep -q changed.example "$work/interrupted/var/lib/vantry/config.json" || fail "interrupted: the copy was replaced"

# Both places in use (not by a migration): nothing is moved or removed.
mkdir -p "$work/both/var/lib/vantry" "$work/both/Library/Application Support/Vantry"
echo new >"$work/both/var/lib/vantry/config.json"
echo old >"$work/both/Library/Application Support/Vantry/config.json"
"$migrate" "$work/both" 2>"$work/both.err" || fail "both: the migration failed"
[ "$(cat "$work/both/var/lib/vantry/config.json")" = new ] &&
    [ "$(cat "$work/both/Library/Application Support/Vantry/config.json")" = old ] ||
    fail "both: a file was moved over another"
grep -q "left as it is" "$work/both.err" || fail "both: no word about the tree left in place"

if [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
    old_tree "$work/across"
    mkdir -p "$work/across/var"
    unshare --mount sh "$0" "$migrate" "$work" --across-file-systems || exit 1
else
    echo "not root: the migration across file systems was not checked"
fi
echo "migration checks passed"
