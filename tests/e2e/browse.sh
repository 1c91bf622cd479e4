#!/bin/sh
# Inside the sandbox: a DNS-over-HTTPS server of the test's own on 10.53.0.1 that answers every
# name with the address of a web server on 203.0.113.10, that web server, and headless Chromium
# that its user told to look every name up over that DoH server alone (secure mode, in a fresh
# profile for each page). Prints, for each URL, "=== URL" and the page Chromium got; then "===
# asked" and the names the DoH server was asked.
#   browse.sh URL...   (the files it needs are in its own directory)
set -e
cd "$(dirname "$0")"
ip addr add 10.53.0.1/32 dev lo 2>/dev/null || true
ip addr add 203.0.113.10/32 dev lo 2>/dev/null || true
: >asked.log
python3 doh_server.py serve 10.53.0.1 cert.pem key.pem 203.0.113.10 asked.log &
doh=$!
python3 peer.py serve 203.0.113.10 80 &
web=$!
for attempt in $(seq 100); do
    if python3 peer.py connect 10.53.0.1 443 | grep -q connected &&
        python3 peer.py connect 203.0.113.10 80 | grep -q connected; then
        break
    fi
    sleep 0.1
done
export HOME="$PWD" LD_LIBRARY_PATH=/opt/chromium/usr/lib/x86_64-linux-gnu:/opt/chromium/usr/lib/x86_64-linux-gnu/pulseaudio
for url; do
    rm -rf profile
    mkdir profile
    printf '%s' '{"dns_over_https": {"mode": "secure", "templates": "https://10.53.0.1/dns-query"}}' >"profile/Local State"
    echo "=== $url"
    timeout 60 /opt/chromium/usr/lib/chromium/chromium --headless --no-sandbox --disable-gpu \
        --disable-dev-shm-usage --ignore-certificate-errors --disable-component-update \
        --disable-background-networking --no-first-run --user-data-dir="$PWD/profile" \
        --dump-dom "$url" 2>>chromium.log || echo "(chromium ended with $?)"
done
echo "=== asked"
cat asked.log
kill $doh $web
