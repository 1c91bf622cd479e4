#!/usr/bin/env bash
# dns_slow_flood.sh - what a flood of names that never get an answer does to everyone else's
# lookups through a DNS forwarder on 127.0.0.1:53, inside a private network namespace (only `lo`;
# nothing leaves the machine).
#
#   dns_slow_flood.sh LABEL 'COMMAND' [LABEL 'COMMAND' ...]   (as root; COMMAND as for dns-peers.sh custom)
#
# The upstream on 192.0.2.53 answers every name with 192.0.2.99 except those under slow.example,
# which it never answers (a domain whose servers drop packets). For each rate of RATES and each
# target, interleaved: the flood generator (dns_flood beside the first command's program, or
# FLOOD) sends unique names f<N>.slow.example at that rate while dnsperf, another client, asks
# unique ordinary names at OTHER_QPS; the row gives the share of the other client's lookups
# answered, and answered with NOERROR. The flood starts 2 s before dnsperf, so that the slow
# names already hold whatever they can when the other client is measured.
# Knobs: RATES ["100 1000"], OTHER_QPS [200], DURATION [10] seconds, REPEAT [1],
#   OUTDIR [/tmp/dns-slow-flood.<date>].
set -uo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SELF="$HERE/$(basename "${BASH_SOURCE[0]}")"
RATES=${RATES:-100 1000}
OTHER_QPS=${OTHER_QPS:-200}
DURATION=${DURATION:-10}
REPEAT=${REPEAT:-1}
(( $# >= 2 && $# % 2 == 0 )) || { sed -n '2,18p' "$SELF"; exit 2; }
FLOOD=${FLOOD:-$(dirname "$(awk '{print $1}' <<<"$2")")/dns_flood}
[[ -x $FLOOD ]] || { echo "no flood generator at $FLOOD (set FLOOD)" >&2; exit 2; }
export FLOOD
if [[ "${DNS_SLOW_FLOOD_IN_NS:-}" != 1 ]]; then
  [[ $EUID -eq 0 ]] || { echo "run as root" >&2; exit 2; }
  export DNS_SLOW_FLOOD_IN_NS=1
  runs=$(( $# / 2 * $(wc -w <<<"$RATES") * REPEAT ))
  exec timeout -k 10 $(( runs * (DURATION + 25) + 60 )) unshare -n -- bash "$SELF" "$@"
fi

ip link set lo up
ip addr add 192.0.2.53/32 dev lo
OUTDIR=${OUTDIR:-/tmp/dns-slow-flood.$(date +%Y%m%d-%H%M%S)}
mkdir -p "$OUTDIR" && cd "$OUTDIR" || exit 2
awk 'BEGIN{for(i=0;i<1000;i++) printf "block%04d.example\n", i}' > blocklist.txt
awk -v n=$(( (DURATION + 5) * OTHER_QPS )) 'BEGIN{for(i=0;i<n;i++) printf "o%d.up.test A\n", i}' > q-other.txt

# The upstream: one A record for every name but those under slow.example, which go unanswered.
cat > upstream.py <<'PY'
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
s.bind(("192.0.2.53", 53))
slow = b"\x04slow\x07example\x00"
while True:
    q, peer = s.recvfrom(4096)
    if len(q) < 17 or slow in q:
        continue
    end = 12
    while end < len(q) and q[end] != 0:
        end += 1 + q[end]
    end += 5
    if end > len(q):
        continue
    header = q[:2] + bytes([0x81, 0x80]) + b"\x00\x01\x00\x01\x00\x00\x00\x00"
    s.sendto(header + q[12:end] + b"\xc0\x0c\x00\x01\x00\x01\x00\x00\x01\x2c\x00\x04\xc0\x00\x02\x63", peer)
PY
python3 upstream.py > upstream.log 2>&1 &
UPPID=$!
trap 'kill $UPPID 2>/dev/null' EXIT
for _ in $(seq 50); do kdig @192.0.2.53 +time=1 +retry=0 x.up.test 2>/dev/null | grep -q NOERROR && break; sleep 0.1; done

: > rows.txt
run() { # label command rate repeat
  local label=$1 cmd=$2 rate=$3 rep=$4 sid
  setsid env BLOCKLIST_FILE="$OUTDIR/blocklist.txt" UPSTREAM=192.0.2.53 LISTEN=127.0.0.1 PORT=53 \
    bash -c "$cmd" > "server-$label-$rate-$rep.log" 2>&1 &
  sid=$!
  for _ in $(seq 50); do kdig @127.0.0.1 +time=1 +retry=0 x.block0001.example 2>/dev/null | grep -q status && break; sleep 0.2; done
  "$FLOOD" 127.0.0.1 53 "$rate" $(( DURATION + 4 )) slow.example > "flood-$label-$rate-$rep.txt" 2>&1 &
  local flood=$!
  sleep 2
  timeout $(( DURATION + 20 )) dnsperf -s 127.0.0.1 -d q-other.txt -l "$DURATION" -t 2 -c 2 -q 50 -Q "$OTHER_QPS" \
    > "dnsperf-$label-$rate-$rep.txt" 2>&1
  wait $flood
  kill -TERM -- -$sid 2>/dev/null; wait $sid 2>/dev/null
  awk -v label="$label" -v rate="$rate" -v rep="$rep" '
    /Queries sent:/ {sent=$3} /Queries completed:/ {done=$3} /Queries lost:/ {lost=$3}
    /Response codes:/ {ne=0; for(i=3;i<=NF;i++) if($i=="NOERROR") {ne=$(i+1); gsub(/,/,"",ne)}}
    /Average Latency/ {avg=$4*1000; mx=$8; gsub(/[)]/,"",mx)}
    END {printf "%-10s %6d %3d %8d %9d %8d %9.2f %9.2f %8.1f\n", label, rate, rep, sent, done, lost,
         (sent ? 100*done/sent : 0), (sent ? 100*ne/sent : 0), mx*1000}' "dnsperf-$label-$rate-$rep.txt" | tee -a rows.txt
}
for rep in $(seq "$REPEAT"); do
  for rate in $RATES; do
    args=("$@")
    for ((i = 0; i < ${#args[@]}; i += 2)); do run "${args[i]}" "${args[i+1]}" "$rate" "$rep"; done
  done
done
{
  echo
  echo "== dns_slow_flood summary ($(nproc) CPUs, ${DURATION}s per run; the other client asks at $OTHER_QPS qps)"
  printf "%-10s %6s %3s %8s %9s %8s %9s %9s %8s\n" target flood rep sent answered lost answered% noerror% max_ms
  cat rows.txt
  echo "   (flood: slow.example names a second from dns_flood's 4 sockets; answered%: the other client's"
  echo "    lookups answered within 2 s; noerror%: answered with the upstream's address; raw output in $OUTDIR)"
} | tee summary.txt
