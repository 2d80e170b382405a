#!/usr/bin/env bash
# Runs one command inside a private, throw-away desktop and tears it all down afterwards:
#   scripts/headless-desktop.sh [--] COMMAND [ARGS...]
# It provides Xvfb on a free display, openbox without key bindings (so it maintains
# _NET_ACTIVE_WINDOW but grabs no keys), a tray host, PulseAudio with a virtual microphone
# "vmic_src" fed through the sink "vmic" (kept busy by a silent stream so capture starts at once),
# a private D-Bus session with an unlocked gnome-keyring, and private XDG folders, HOME included.
# Play into the microphone with: paplay --device=vmic file.wav
# With VOXMERE_FCITX5_ADDON_DIR set it also runs fcitx5 with the add-on built there.
# Exports VOXMERE_HEADLESS_DESKTOP=1 and VOXMERE_DESKTOP_DIR for the tests (and VOXMERE_FCITX5=1).
set -euo pipefail

if [ "${1:-}" = "--" ]; then
    shift
fi
if [ $# -eq 0 ]; then
    echo "usage: $0 [--] COMMAND [ARGS...]" >&2
    exit 2
fi

# shellcheck source=scripts/headless-common.sh
. "$(dirname "$(readlink -f "$0")")/headless-common.sh"
headless_name=headless-desktop

# The whole run lives inside its own session bus; the bus ends with it.
headless_in_own_bus _VOXMERE_DESKTOP_BUS "$0" "$@"

root=$(mktemp -d /tmp/voxmere-desktop.XXXXXX)
headless_on_exit() {
    [ -n "${display_lock:-}" ] && rm -f "$display_lock" 2>/dev/null
    rm -rf "$root"
}
headless_teardown_on_exit

headless_private_dirs "$root"
unset WAYLAND_DISPLAY

# X server on the first free display number.
display=99
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$root/xvfb.log" 2>&1 &
headless_started $!
display_lock="/tmp/.X${display}-lock"
export DISPLAY=":$display"
headless_wait_for 15 xdpyinfo || { headless_log "Xvfb did not start"; cat "$root/xvfb.log" >&2; exit 1; }

# Window manager with no key bindings at all.
mkdir -p "$root/openbox"
cat >"$root/openbox/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <keyboard/>
  <mouse/>
</openbox_config>
XML
openbox --sm-disable --config-file "$root/openbox/rc.xml" >"$root/openbox.log" 2>&1 &
headless_started $!
headless_wait_for 15 xprop -root _NET_SUPPORTING_WM_CHECK || { headless_log "openbox did not start"; exit 1; }

# Tray host, so the system tray is available.
trayer --edge top --align right --widthtype request --height 24 --SetDockType true >"$root/trayer.log" 2>&1 &
headless_started $!

headless_start_sound "$root"
headless_start_keyring "$root"

# Input method: fcitx5 with our add-on loaded from a build tree, when one is named
# (VOXMERE_FCITX5_ADDON_DIR, the build's src/fcitx5-addon folder). Only the session-bus parts run:
# no X11 module, so it neither takes over the keyboard map nor serves XIM to the other tests;
# clients reach it with QT_IM_MODULE=fcitx.
if [ -n "${VOXMERE_FCITX5_ADDON_DIR:-}" ]; then
    if ! command -v fcitx5 >/dev/null; then
        headless_log "VOXMERE_FCITX5_ADDON_DIR is set but fcitx5 is not installed"
        exit 1
    fi
    FCITX_ADDON_DIRS="$VOXMERE_FCITX5_ADDON_DIR:/usr/lib/x86_64-linux-gnu/fcitx5:/usr/lib/fcitx5" \
        FCITX_DATA_DIRS="$VOXMERE_FCITX5_ADDON_DIR/data/fcitx5:/usr/share/fcitx5" \
        fcitx5 --disable=all --enable=dbus,dbusfrontend,keyboard,voxmere >"$root/fcitx5.log" 2>&1 &
    headless_started $!
    # A call to the name before ours owns it would start a second, full fcitx5 through D-Bus
    # activation: ask the bus first.
    fcitx5_ready() {
        headless_bus_has org.fcitx.Fcitx5 &&
            dbus-send --session --print-reply --dest=org.fcitx.Fcitx5 /local/tarvek/Voxmere/InputMethod \
                local.tarvek.Voxmere.InputMethod1.FocusedContext >/dev/null 2>&1
    }
    headless_wait_for 15 fcitx5_ready ||
        { headless_log "fcitx5 with the Voxmere add-on did not start"; cat "$root/fcitx5.log" >&2; exit 1; }
    export VOXMERE_FCITX5=1
fi

export VOXMERE_HEADLESS_DESKTOP=1
export VOXMERE_DESKTOP_DIR="$root"
headless_log "ready on DISPLAY=$DISPLAY in $root"

set +e
"$@"
status=$?
set -e
exit $status
