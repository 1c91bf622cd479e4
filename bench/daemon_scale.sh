#!/usr/bin/env bash
# Measures the real vantryd at scale: a configuration of N blocked sites, set up
# beforehand, inside a throwaway sandbox (its own mount, network and PID
# namespaces and a temporary root, as scripts/demo builds it). Nothing on this
# machine changes: not its /etc/hosts, not its DNS, not its port 53.
#   sudo bench/daemon_scale.sh VANTRYD VANTRYCTL N LABEL [IDLE_SECONDS]
# Prints one line of figures:
#   start_block_s  from `vantryd run` to the log line "block applied ("
#   start_tick_s   from `vantryd run` to the end of the first tick, seen as the
#                  first heartbeat (state.json appears; it is written last in a tick);
#                  ">LIMIT" when not reached within SCALE_START_LIMIT s (default 300)
#   rss/hwm_kB     VmRSS and VmHWM once the first tick is over, and 60 s after start
#                  (at once, when the first tick took longer than that)
#   idle_cpu_pct   utime+stime over IDLE_SECONDS (default 120, 0 skips it) with no
#                  DNS traffic and no commands, as % of one core, from SCALE_SETTLE s
#                  (default 4: two ticks) after start; on Linux the resolver files that
#                  route nothing are written a batch a tick for a while after start, so
#                  a larger SCALE_SETTLE measures the steady state
#   pause/resume/add/status_s  how long vantryctl takes, as the console user, to come
#                  back from `pause 10` (with the password), `resume`, `add` of one site
#                  and `status`: the median and the slowest of 20 rounds, "median/max"
#                  (it gives up after 15 s; a round that failed makes it "-N/20 failed")
#   burst_add_s    100 `vantryctl add` of distinct sites started together: from the
#                  start to the last one back, then "ok" when every one succeeded and
#                  every site is in config.json, "-N failed" or "-N missing" otherwise
#   with SCALE_IMPORT=M (default 0: none), afterwards an import of a generated list of
#   M lines (hosts-file lines, plain names, adblock rules, comments) through
#   `vantryctl add --from`:
#   import_s       how long the import took, with its commands
#   import_cmd_max_s / import_cmd_mean_s  from a command file appearing in the inbox to
#                  its answer appearing in the outbox, the slowest and on average
#   rss/hwm_import_kB  VmRSS and VmHWM after the import
# The configuration is written straight into the daemon's files (config.json and
# the password record in secret.json), as the end-to-end tests do; the password
# record has the same PBKDF2 iteration count setup gives it, so pausing costs what
# it costs a real user.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 4 ]; then
  echo "usage: sudo bench/daemon_scale.sh VANTRYD VANTRYCTL N LABEL [IDLE_SECONDS]" >&2
  exit 2
fi
vantryd=$(realpath "$1")
vantryctl=$(realpath "$2")
sites=$3
label=$4
idle=${5:-120}
import=${SCALE_IMPORT:-0}
settle=${SCALE_SETTLE:-4}
# How long the first tick may take before the rest is measured anyway.
limit=${SCALE_START_LIMIT:-300}
if [ "$(id -u)" != 0 ]; then
  echo "bench/daemon_scale.sh needs root for the namespaces and the chroot" >&2
  exit 1
fi

work=$(mktemp -d /tmp/vantry-scale-XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
root=$work/root
# The sandbox's "/", as scripts/demo makes it: system directories bound read-only
# by sandbox-enter.sh; /etc, /dev/console, /var, /run and /tmp are its own.
mkdir -p "$root"/{usr,etc,dev,proc,tmp,opt/vantry,var/lib,var/log,var/tmp,run}
chmod 1777 "$root/tmp"
for d in bin sbin lib lib32 lib64 libx32; do
  if [ -L "/$d" ]; then ln -s "$(readlink "/$d")" "$root/$d"; elif [ -d "/$d" ]; then mkdir -p "$root/$d"; fi
done
for f in null zero random urandom console; do : > "$root/dev/$f"; done
for f in passwd group nsswitch.conf ld.so.cache machine-id; do cp "/etc/$f" "$root/etc/" 2>/dev/null || true; done
cp -P /etc/localtime "$root/etc/" 2>/dev/null || true
cp -a /etc/alternatives "$root/etc/" 2>/dev/null || true  # awk is one of them
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost\n' > "$root/etc/hosts"
echo "nameserver 192.0.2.53" > "$root/etc/resolv.conf"
cp "$vantryd" "$root/opt/vantry/vantryd"
cp "$vantryctl" "$root/opt/vantry/vantryctl"
# The person at the screen: user id 4242 owns the console.
chown 4242 "$root/dev/console"

# The configuration as the daemon keeps it after setup: N sites, no break windows
# (so the block is in force from the first tick), the public copy in config.json
# and the password record (PBKDF2-SHA256, 16 bytes of salt, 210000 rounds) in secret.json.
support="$root/var/lib/vantry"
mkdir -p "$support"
password="correct horse battery"
python3 - "$support" "$sites" "$password" <<'EOF'
import base64, hashlib, json, os, sys
support, count, password = sys.argv[1], int(sys.argv[2]), sys.argv[3]
endings = ["com", "net", "org", "io", "de", "co.uk"]
sites = [f"site{i:06d}.example-{i % 97}.{endings[i % len(endings)]}" for i in range(count)]
config = {"version": 2, "passwordConfigured": True, "blocklist": sites, "breaks": [],
          "autoAddWWW": True, "appBlocklist": [], "rules": []}
with open(os.path.join(support, "config.json"), "w") as out:
    json.dump(config, out)
os.chmod(os.path.join(support, "config.json"), 0o644)
salt = os.urandom(16)
digest = hashlib.pbkdf2_hmac("sha256", password.encode(), salt, 210000, 32)
record = {"saltBase64": base64.b64encode(salt).decode(), "hashBase64": base64.b64encode(digest).decode(),
          "iterations": 210000}
secret = os.path.join(support, "secret.json")
with open(os.open(secret, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as out:
    json.dump(record, out)
EOF

# Everything else runs inside the sandbox, beside the daemon, so /proc shows it.
cat > "$root/tmp/scale.sh" <<EOF
set -euo pipefail
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
state="/run/vantry/state.json"
now() { date +%s.%N; }
since() { awk -v a="\$1" -v b="\$2" 'BEGIN { printf "%.3f", b - a }'; }
field() { awk -v k="\$1:" '\$1 == k { print \$2 }' /proc/\$daemon/status; }
ticks() { awk '{ print \$14 + \$15 }' /proc/\$daemon/stat; }
# Runs vantryctl as the console user and prints how long it took to come back.
timed_ctl() {
  local input=\$1; shift
  local began status=0; began=\$(now)
  printf '%s\n' "\$input" | setpriv --reuid=4242 --regid=4242 --clear-groups /opt/vantry/vantryctl "\$@" \\
    >>/tmp/ctl.log 2>&1 || status=\$?
  if [ "\$status" = 0 ]; then since "\$began" "\$(now)"; else echo "-(exit\$status,\$(since "\$began" "\$(now)")s)"; fi
}

SECONDS=0
started=\$(now)
/opt/vantry/vantryd run > /tmp/daemon.log 2>&1 &
daemon=\$!
block=""; tick=""
# Polled every 10 ms, for at most $limit s; a daemon still in its first tick then
# is measured as it is, and the figure reads ">$limit".
while [ "\$SECONDS" -lt "$limit" ]; do
  if [ -z "\$block" ] && grep -qF "block applied (" /tmp/daemon.log; then block=\$(now); fi
  if [ -z "\$tick" ] && [ -e "\$state" ]; then tick=\$(now); fi
  [ -n "\$block" ] && [ -n "\$tick" ] && break
  if ! kill -0 "\$daemon" 2>/dev/null; then
    echo "the daemon ended while starting" >&2; cat /tmp/daemon.log >&2; exit 1
  fi
  sleep 0.01
done
block_s=">$limit"; tick_s=">$limit"
if [ -n "\$block" ]; then block_s=\$(since "\$started" "\$block"); fi
if [ -n "\$tick" ]; then tick_s=\$(since "\$started" "\$tick"); fi
rss_start=\$(field VmRSS); hwm_start=\$(field VmHWM)

# Idle: SCALE_SETTLE seconds to settle, then nothing but the daemon's own ticking.
idle_pct="-"
if [ "$idle" -gt 0 ]; then
  sleep $settle
  cpu0=\$(ticks); idle_began=\$(now)
fi
sleep "\$(awk -v s="\$started" -v n="\$(now)" 'BEGIN { d = s + 60 - n; print (d > 0 ? d : 0) }')"
rss_60=\$(field VmRSS); hwm_60=\$(field VmHWM)
if [ "$idle" -gt 0 ]; then
  sleep "\$(awk -v s="\$idle_began" -v n="\$(now)" 'BEGIN { d = s + $idle - n; print (d > 0 ? d : 0) }')"
  cpu1=\$(ticks); idle_ended=\$(now)
  idle_pct=\$(awk -v c0="\$cpu0" -v c1="\$cpu1" -v hz="\$(getconf CLK_TCK)" -v a="\$idle_began" -v b="\$idle_ended" \\
    'BEGIN { printf "%.3f", 100 * (c1 - c0) / hz / (b - a) }')
fi

# Rounds of the four kinds, one after the other; each time into its own file.
round_trip() { local file=\$1 took; shift; took=\$(timed_ctl "\$@"); echo "\$took" >>"\$file"; }
for round in \$(seq 20); do
  round_trip /tmp/rt-pause "$password" pause 10 --password-stdin
  round_trip /tmp/rt-resume "" resume
  round_trip /tmp/rt-add "" add "scale-added-\$round.example"
  round_trip /tmp/rt-status "" status
done
# "median/max" of the rounds, or how many failed.
summary() {
  local failed; failed=\$(grep -c '^-' "\$1" || true)
  if [ "\$failed" != 0 ]; then echo "-\$failed/20 failed"; return; fi
  sort -g "\$1" | awk '{ v[NR] = \$1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f/%.3f", m, v[NR] }'
}

# The burst: 100 adds at once, each of its own site.
burst_began=\$(now)
burst_pids=""
for n in \$(seq 100); do
  ( printf '\\n' | setpriv --reuid=4242 --regid=4242 --clear-groups /opt/vantry/vantryctl add "burst-\$n.example" \\
      >>/tmp/ctl-burst.log 2>&1 || echo "\$n" >>/tmp/burst-failed ) &
  burst_pids="\$burst_pids \$!"
done
# The adds only: a bare wait would wait for the daemon too.
wait \$burst_pids
burst_s=\$(since "\$burst_began" "\$(now)")
burst_failed=\$( (cat /tmp/burst-failed 2>/dev/null || true) | wc -l)
burst_missing=\$(for n in \$(seq 100); do grep -qF "\\"burst-\$n.example\\"" "/var/lib/vantry/config.json" || echo "\$n"; done | wc -l)
if [ "\$burst_failed" != 0 ]; then burst_s="\$burst_s,-\$burst_failed failed";
elif [ "\$burst_missing" != 0 ]; then burst_s="\$burst_s,-\$burst_missing missing"; else burst_s="\$burst_s,ok"; fi
sleep 3  # the last tick, so its log lines are in

import_line=""
if [ "$import" -gt 0 ]; then
  # A list as people download one: a hosts file's head, then hosts-file lines, plain
  # names and adblock rules in turn, with a comment every thousand lines.
  awk -v n="$import" 'BEGIN {
    print "# generated list"; print "127.0.0.1 localhost"; print "::1 localhost ip6-localhost"
    for (i = 0; i < n; i++) {
      if (i % 1000 == 0) print "# part " i / 1000
      name = sprintf("imported%06d.list-%d.example", i, i % 89)
      if (i % 3 == 0) print "0.0.0.0 " name; else if (i % 3 == 1) print name; else print "||" name "^"
    }
  }' > /tmp/import.txt
  chmod 0644 /tmp/import.txt
  # Watches the command files go in and their answers come out.
  python3 - > /tmp/watch.txt <<'WATCH' &
import os, time
inbox = "/var/lib/vantry/inbox"
outbox = "/var/lib/vantry/outbox"
arrived, answered = {}, {}
while not os.path.exists("/tmp/watch.stop"):
    now = time.monotonic()
    for name in os.listdir(inbox):
        if name.startswith("cmd-") and name not in arrived:
            arrived[name] = now
    for name in os.listdir(outbox):
        command = "cmd-" + name[len("resp-"):]
        if name.startswith("resp-") and command in arrived and command not in answered:
            answered[command] = now
    time.sleep(0.005)
waits = [answered[c] - arrived[c] for c in answered]
print("%d %.3f %.3f" % (len(waits), max(waits) if waits else 0, sum(waits) / len(waits) if waits else 0))
WATCH
  watcher=\$!
  sleep 1
  import_s=\$(timed_ctl "" add --from /tmp/import.txt --timeout 60)
  touch /tmp/watch.stop; wait "\$watcher"
  read -r commands cmd_max cmd_mean < /tmp/watch.txt
  sleep 3
  import_line=\$(printf ' import_lines=%s import_s=%s import_commands=%s import_cmd_max_s=%s import_cmd_mean_s=%s rss_import_kB=%s hwm_import_kB=%s' \
    "$import" "\$import_s" "\$commands" "\$cmd_max" "\$cmd_mean" "\$(field VmRSS)" "\$(field VmHWM)")
fi

printf 'label=%s sites=%s start_block_s=%s start_tick_s=%s rss_start_kB=%s hwm_start_kB=%s rss_60s_kB=%s hwm_60s_kB=%s idle_cpu_pct=%s idle_window_s=%s pause_s=%s resume_s=%s add_s=%s status_s=%s burst_add_s=%s rss_end_kB=%s hwm_end_kB=%s%s\n' \\
  "$label" "$sites" "\$block_s" "\$tick_s" \\
  "\$rss_start" "\$hwm_start" "\$rss_60" "\$hwm_60" "\$idle_pct" "$idle" \\
  "\$(summary /tmp/rt-pause)" "\$(summary /tmp/rt-resume)" "\$(summary /tmp/rt-add)" "\$(summary /tmp/rt-status)" \\
  "\$burst_s" "\$(field VmRSS)" "\$(field VmHWM)" "\$import_line"
# What went wrong, if anything did: errors from the daemon, and vantryctl's words.
grep -E 'ERROR|WARN|fail' /tmp/daemon.log | sed 's/^/daemon: /' >&2 || true
sed 's/^/vantryctl: /' /tmp/ctl.log >&2
# A daemon still in its first tick may not stop at once; leaving ends the sandbox's
# PID namespace, and the daemon with it.
kill -TERM "\$daemon"
for _ in \$(seq 100); do
  [ -e /proc/\$daemon ] && [ "\$(awk '{ print \$3 }' /proc/\$daemon/stat 2>/dev/null)" != Z ] || break
  sleep 0.1
done
EOF

unshare --mount --net --pid --fork --kill-child -- /bin/sh scripts/sandbox-enter.sh "$root" 0 /bin/bash /tmp/scale.sh
if [ -n "${SCALE_KEEP_LOG:-}" ]; then cp "$root/tmp/daemon.log" "$SCALE_KEEP_LOG"; fi
