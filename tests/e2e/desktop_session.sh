#!/bin/sh
# Inside the sandbox, as the console user: a session bus where the daemon sends its notifications
# (/run/user/UID/bus), the desktop's services of desktop_session.py on it (a StatusNotifierWatcher
# and a notification server), and the panel indicator. Everything they print goes to
# DIR/session.log.
#   desktop_session.sh DIR   (DIR holds desktop_session.py)
set -e
dir="$1"
bus="/run/user/$(id -u)/bus"
cat >"$dir/session.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
exec env -i PATH=/usr/bin:/bin HOME="$dir" GIO_USE_VFS=local DESKTOP_SESSION_DIR="$dir" \
    dbus-run-session --config-file="$dir/session.conf" -- /bin/sh -c '
        python3 "$DESKTOP_SESSION_DIR/desktop_session.py" serve "$DESKTOP_SESSION_DIR" &
        while [ ! -e "$DESKTOP_SESSION_DIR/ready" ]; do sleep 0.05; done
        exec /opt/vantry/vantry-indicator' >"$dir/session.log" 2>&1
