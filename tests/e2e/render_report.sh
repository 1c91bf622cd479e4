#!/bin/sh
# Inside the sandbox: headless Chromium looks at a report page as a person would. It takes a
# screenshot of the page as it is (PNG) and prints a "console: " line for every message the page
# wrote to the browser's console; then it opens a copy of the page with one line of script of
# this test's own and prints the size the browser gave the picture, "svg WIDTHxHEIGHT".
#   render_report.sh PAGE PNG
set -e
page="$1"
png="$2"
work=$(mktemp -d)
export HOME="$work" LD_LIBRARY_PATH=/opt/chromium/usr/lib/x86_64-linux-gnu:/opt/chromium/usr/lib/x86_64-linux-gnu/pulseaudio
# Chromium's own sandbox cannot run as root; as anyone else it stays on.
sandboxing=
[ "$(id -u)" -ne 0 ] || sandboxing=--no-sandbox
chrome() {
    timeout 60 /opt/chromium/usr/lib/chromium/chromium --headless $sandboxing --disable-gpu \
        --disable-dev-shm-usage --disable-component-update --disable-background-networking \
        --no-first-run --user-data-dir="$work/profile" --enable-logging=stderr --v=0 "$@"
}
chrome --window-size=800,1400 --hide-scrollbars --screenshot="$png" "file://$page" 2>"$work/shot.log" ||
    echo "(chromium ended with $?)"
grep -hE ':CONSOLE[:(]' "$work/shot.log" | sed 's/^/console: /' || true
probe='<script>const box = document.querySelector("svg").getBoundingClientRect();'
probe="$probe"'document.body.insertAdjacentHTML("beforeend", "<pre id=size>svg " + Math.round(box.width) + "x" + Math.round(box.height) + "</pre>");</script>'
sed "s|</body>|$probe</body>|" "$page" >"$work/probe.html"
chrome --dump-dom "file://$work/probe.html" 2>"$work/probe.log" | sed -n 's|.*<pre id="size">\(svg [0-9]*x[0-9]*\)</pre>.*|\1|p'
rm -rf "$work"
