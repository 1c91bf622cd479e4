#!/bin/sh
# Inside the sandbox, as the console user: an X server without a screen (Xvfb), a session bus,
# Xfce's panel with its status tray (which hosts StatusNotifierItems) and the indicator. Prints
# "item in the panel" once the panel has taken the item; clicks the icon and tells whether the
# place under it is covered by the menu the panel draws, before the click and after (the screen
# then goes to PNG); chooses Pause... and prints "dialog shown" once its dialog is up (the screen
# then goes to PNG with "-pause" before ".png"), types the password and presses Return; then
# chooses Open today's report, with an xdg-open that writes what it was given to DIR/opened.
#   panel_screenshot.sh DIR PNG PASSWORD   (the password is typed into the dialog, then OK)
set -e
dir="$1"
png="$2"
password="$3"
mkdir -p "$dir/config/xfce4/xfconf/xfce-perchannel-xml"
# One panel along the top of the screen: a spacer, then the status tray at the right end.
cat >"$dir/config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
EOF
export HOME="$dir" XDG_CONFIG_HOME="$dir/config" DISPLAY=:77 GIO_USE_VFS=local NO_AT_BRIDGE=1
Xvfb :77 -screen 0 800x500x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
xvfb=$!
for attempt in $(seq 100); do [ -e /tmp/.X11-unix/X77 ] && break; sleep 0.1; done
dbus-run-session -- /bin/sh -c '
    dir="$1" png="$2" password="$3"
    # The screen under the icon, and whether it is still the empty screen (black).
    look() {
        python3 -c "
import sys, gi
gi.require_version(\"Gdk\", \"3.0\")
from gi.repository import Gdk
root = Gdk.get_default_root_window()
shot = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
if len(sys.argv) > 1:
    shot.savev(sys.argv[1], \"png\", [], [])
pixels = shot.get_pixels()
stride, channels = shot.get_rowstride(), shot.get_n_channels()
x, y = root.get_width() - 40, 80
print(\"menu shown\" if any(pixels[y * stride + x * channels + c] for c in range(3)) else \"menu not shown\")
" "$@"
    }
    xfce4-panel --disable-wm-check >"$dir/panel.log" 2>&1 &
    # An xdg-open of the test'\''s own, that notes what it was asked to open.
    mkdir -p "$dir/bin"
    printf "#!/bin/sh\necho \"\$1\" >\"%s/opened\"\n" "$dir" >"$dir/bin/xdg-open"
    chmod +x "$dir/bin/xdg-open"
    PATH="$dir/bin:$PATH" /opt/vantry/vantry-indicator >"$dir/indicator.log" 2>&1 &
    for attempt in $(seq 100); do
        if gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
            --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher \
            RegisteredStatusNotifierItems 2>/dev/null | grep -q StatusNotifierItem; then
            echo "item in the panel"
            break
        fi
        sleep 0.1
    done
    # The panel draws the icon a moment after taking the item.
    sleep 1
    echo "before the click: $(look)"
    xdotool mousemove 788 16 click 1
    sleep 1.5
    echo "after the click: $(look "$png")"
    # Pause..., the second entry: the dialog that asks for the minutes and the password.
    xdotool mousemove 500 72 click 1
    for attempt in $(seq 50); do
        xdotool search --name "^Pause blocking\$" >/dev/null 2>&1 && { echo "dialog shown"; break; }
        sleep 0.1
    done
    sleep 0.5
    look "${png%.png}-pause.png" >/dev/null
    # The password typed into its field, and Return for OK.
    xdotool mousemove 178 72 click 1
    xdotool type --delay 10 "$password"
    xdotool key Return
    sleep 1
    # Open today'\''s report, the sixth entry.
    xdotool mousemove 788 16 click 1
    sleep 1
    xdotool mousemove 500 168 click 1
    for attempt in $(seq 50); do [ -s "$dir/opened" ] && break; sleep 0.1; done
    kill %1 %2 2>/dev/null || true
' sh "$dir" "$png" "$password"
kill "$xvfb" 2>/dev/null || true
