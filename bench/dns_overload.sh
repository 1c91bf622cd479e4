#!/usr/bin/env bash
# dns_overload.sh - overload behaviour of a DNS forwarder on 127.0.0.1:53, inside
# a private network namespace (only `lo`; nothing leaves the machine).
#
#   dns_overload.sh 'COMMAND'        (as root; COMMAND as for dns-peers.sh custom)
#
# Phases, each with dnsperf (unique forwarded names, upstream unbound on 192.0.2.53):
#   saturate  -c 8 -q 200, no rate limit: the forwarder's capacity S
#   overload  a paced flood of 3*S unique queries (dns_flood, next to the
#             forwarder program or named by FLOOD) while dnsperf sends -Q 2000:
#             what an ordinary client sees when three times the capacity arrives
#   recover   right after, -Q 2000: must answer everything again at once
#   dead      upstream stopped, -Q 2000: every slot stuck for the 3 s upstream timeout
#   back      upstream restarted, -Q 2000: answers again at once
# The forwarder's resident memory and thread count are sampled every second.
# Knobs: DURATION [10] seconds per phase, OUTDIR [/tmp/dns-overload.<date>],
#   FLOOD [dns_flood beside the forwarder's program] the flood generator.
set -uo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SELF="$HERE/$(basename "${BASH_SOURCE[0]}")"
DURATION=${DURATION:-10}
[[ $# -eq 1 ]] || { sed -n '2,19p' "$SELF"; exit 2; }
FLOOD=${FLOOD:-$(dirname "$(awk '{print $1}' <<<"$1")")/dns_flood}
[[ -x $FLOOD ]] || { echo "no flood generator at $FLOOD (set FLOOD)" >&2; exit 2; }
export FLOOD
if [[ "${DNS_OVERLOAD_IN_NS:-}" != 1 ]]; then
  [[ $EUID -eq 0 ]] || { echo "run as root" >&2; exit 2; }
  export DNS_OVERLOAD_IN_NS=1
  exec timeout -k 10 $(( DURATION * 6 + 120 )) unshare -n -- bash "$SELF" "$@"
fi

ip link set lo up
ip addr add 192.0.2.53/32 dev lo
OUTDIR=${OUTDIR:-/tmp/dns-overload.$(date +%Y%m%d-%H%M%S)}
mkdir -p "$OUTDIR" && cd "$OUTDIR" || exit 2
awk 'BEGIN{for(i=0;i<1000;i++) printf "block%04d.example\n", i}' > blocklist.txt
awk -v n=$(( DURATION * 5 * 200000 )) 'BEGIN{for(i=0;i<n;i++) printf "q%d.up.test A\n", i}' > q-fwd.txt
cat > upstream.conf <<EOF
server:
  interface: 192.0.2.53
  port: 53
  do-ip6: no
  num-threads: 2
  so-reuseport: yes
  access-control: 0.0.0.0/0 allow
  username: ""
  chroot: ""
  directory: "$OUTDIR"
  pidfile: ""
  use-syslog: no
  logfile: ""
  verbosity: 0
  module-config: "iterator"
  local-zone: "test." nodefault
  local-zone: "." static
  local-zone: "up.test." redirect
  local-data: "up.test. 300 IN A 192.0.2.99"
EOF

UPPID=""
start_upstream() { unbound -d -c upstream.conf > upstream.log 2>&1 & UPPID=$!
  for _ in $(seq 50); do kdig @192.0.2.53 +time=1 +retry=0 x.up.test 2>/dev/null | grep -q NOERROR && return; sleep 0.1; done; }
start_upstream
setsid env BLOCKLIST_FILE="$OUTDIR/blocklist.txt" UPSTREAM=192.0.2.53 LISTEN=127.0.0.1 PORT=53 bash -c "$1" > server.log 2>&1 &
SID=$!
trap 'kill -TERM -- -$SID 2>/dev/null; kill $UPPID 2>/dev/null; rm -f "$OUTDIR"/q-*.txt' EXIT
for _ in $(seq 50); do kdig @127.0.0.1 +time=1 +retry=0 x.block0001.example 2>/dev/null | grep -q status && break; sleep 0.2; done
SERVER=$(ss -Hlnup src 127.0.0.1:53 | grep -o 'pid=[0-9]*' | head -1 | cut -d= -f2)
[[ -n $SERVER ]] || { echo "server did not start (see $OUTDIR/server.log)"; exit 1; }

drops() { awk '/^Udp:/{n++; if(n==1){for(i=1;i<=NF;i++) if($i=="RcvbufErrors") c=i} else {print $c; exit}}' /proc/net/snmp; }
sample() { while kill -0 "$SERVER" 2>/dev/null; do
    echo "$(date +%s) $(awk '/VmRSS/{print $2}' /proc/$SERVER/status) $(ls /proc/$SERVER/task | wc -l)"; sleep 1; done; }
OFFSET=0
phase() { # name dnsperf-args...
  local name=$1; shift; local d0 d1 rss threads
  d0=$(drops); : > "mem-$name.txt"; sample > "mem-$name.txt" & local sp=$!
  timeout $(( DURATION + 20 )) dnsperf -s 127.0.0.1 -d q-fwd.txt -l "$DURATION" -t 2 "$@" > "dnsperf-$name.txt" 2>&1
  kill $sp 2>/dev/null; wait $sp 2>/dev/null; d1=$(drops)
  rss=$(awk 'BEGIN{m=0} $2>m{m=$2} END{print m}' "mem-$name.txt"); threads=$(awk 'BEGIN{m=0} $3>m{m=$3} END{print m}' "mem-$name.txt")
  awk -v name="$name" -v drops=$((d1 - d0)) -v rss="$rss" -v threads="$threads" -v alive="$(kill -0 "$SERVER" 2>/dev/null && echo yes || echo NO)" '
    /Queries sent:/ {sent=$3} /Queries completed:/ {done=$3} /Queries lost:/ {lost=$3}
    /Response codes:/ {ne=0; sf=0; for(i=3;i<=NF;i++){ if($i=="NOERROR") {ne=$(i+1); gsub(/,/,"",ne)} if($i=="SERVFAIL") {sf=$(i+1); gsub(/,/,"",sf)} }}
    /Queries per second:/ {qps=$4} /Average Latency/ {avg=$4*1000; mx=$8; gsub(/[)]/,"",mx)}
    END {printf "%-9s %8d %8d %8d %8d %8d %9.0f %8.2f %8.1f %7d %8d %6d %s\n", name, sent, done, lost, ne, sf, qps, avg, mx*1000, drops, rss, threads, alive}' "dnsperf-$name.txt" | tee -a rows.txt
}
: > rows.txt
phase saturate -T 1 -c 8 -q 200
S=$(awk '/Queries per second:/{printf "%d", $4}' dnsperf-saturate.txt)
FLOOD_QPS=$(( S * 3 ))
"$FLOOD" 127.0.0.1 53 "$FLOOD_QPS" "$DURATION" flood.up.test > flood.txt 2>&1 &
FLOODPID=$!
phase overload -T 1 -c 4 -q 100 -Q 2000
wait $FLOODPID
phase recover -T 1 -c 4 -q 100 -Q 2000
kill $UPPID; wait $UPPID 2>/dev/null
phase dead -T 1 -c 4 -q 3000 -Q 2000
start_upstream
phase back -T 1 -c 4 -q 100 -Q 2000
{
  echo
  echo "== dns_overload summary ($(nproc) CPUs, ${DURATION}s per phase; capacity S=$S qps)"
  echo "   overload: flood of $FLOOD_QPS qps for ${DURATION}s ($(cat flood.txt)) while dnsperf sends 2000 qps"
  printf "%-9s %8s %8s %8s %8s %8s %9s %8s %8s %7s %8s %6s %s\n" phase sent answered lost noerror servfail qps avg_ms max_ms drops max_rssKB thr alive
  cat rows.txt
  echo "   (lost: no answer within 2 s; drops: kernel UDP receive-buffer drops; raw output in $OUTDIR)"
} | tee summary.txt
