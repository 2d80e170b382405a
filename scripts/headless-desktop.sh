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

# The whole run lives inside its own session bus; the bus ends with it.
if [ -z "${_VOXMERE_DESKTOP_BUS:-}" ]; then
    export _VOXMERE_DESKTOP_BUS=1
    exec dbus-run-session -- "$0" -- "$@"
fi

log() { echo "headless-desktop: $*" >&2; }

root=$(mktemp -d /tmp/voxmere-desktop.XXXXXX)
pids=()

cleanup() {
    local rc=$?
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[$i]}" 2>/dev/null || true
    done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        wait "${pids[$i]}" 2>/dev/null || true
    done
    [ -n "${display_lock:-}" ] && rm -f "$display_lock" 2>/dev/null
    rm -rf "$root"
    exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for() { # wait_for SECONDS COMMAND...
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        if [ $SECONDS -ge $deadline ]; then
            return 1
        fi
        sleep 0.05
    done
}

# Private folders first, so nothing below touches a real user's files.
export HOME="$root/home"
export XDG_RUNTIME_DIR="$root/runtime"
export XDG_CONFIG_HOME="$root/config"
export XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY

# X server on the first free display number.
display=99
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$root/xvfb.log" 2>&1 &
pids+=($!)
display_lock="/tmp/.X${display}-lock"
export DISPLAY=":$display"
wait_for 15 xdpyinfo || { log "Xvfb did not start"; cat "$root/xvfb.log" >&2; exit 1; }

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
pids+=($!)
wait_for 15 xprop -root _NET_SUPPORTING_WM_CHECK || { log "openbox did not start"; exit 1; }

# Tray host, so the system tray is available.
trayer --edge top --align right --widthtype request --height 24 --SetDockType true >"$root/trayer.log" 2>&1 &
pids+=($!)

# Sound server with a virtual microphone.
pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
    --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=vmic" \
    --load="module-remap-source master=vmic.monitor source_name=vmic_src" >"$root/pulse.log" 2>&1 &
pids+=($!)
wait_for 15 pactl info || { log "PulseAudio did not start"; cat "$root/pulse.log" >&2; exit 1; }
pactl set-default-source vmic_src
pacat --playback --device=vmic --latency-msec=20 --raw --rate=16000 --channels=1 --format=s16le /dev/zero \
    >"$root/pacat.log" 2>&1 &
pids+=($!)

# Secret Service: an unlocked login keyring on this private bus.
printf %s "voxmere-test" | gnome-keyring-daemon --foreground --unlock --components=secrets >"$root/keyring.env" 2>"$root/keyring.log" &
pids+=($!)
secrets_ready() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
wait_for 15 secrets_ready || { log "gnome-keyring did not start"; cat "$root/keyring.log" >&2; exit 1; }
# With a fresh keyring folder the daemon may not print its environment; the bus name is enough.
if grep -q '^GNOME_KEYRING_CONTROL=' "$root/keyring.env"; then
    export "$(grep '^GNOME_KEYRING_CONTROL=' "$root/keyring.env")"
fi

# Input method: fcitx5 with our add-on loaded from a build tree, when one is named
# (VOXMERE_FCITX5_ADDON_DIR, the build's src/fcitx5-addon folder). Only the session-bus parts run:
# no X11 module, so it neither takes over the keyboard map nor serves XIM to the other tests;
# clients reach it with QT_IM_MODULE=fcitx.
if [ -n "${VOXMERE_FCITX5_ADDON_DIR:-}" ]; then
    if ! command -v fcitx5 >/dev/null; then
        log "VOXMERE_FCITX5_ADDON_DIR is set but fcitx5 is not installed"
        exit 1
    fi
    FCITX_ADDON_DIRS="$VOXMERE_FCITX5_ADDON_DIR:/usr/lib/x86_64-linux-gnu/fcitx5:/usr/lib/fcitx5" \
        FCITX_DATA_DIRS="$VOXMERE_FCITX5_ADDON_DIR/data/fcitx5:/usr/share/fcitx5" \
        fcitx5 --disable=all --enable=dbus,dbusfrontend,keyboard,voxmere >"$root/fcitx5.log" 2>&1 &
    pids+=($!)
    # A call to the name before ours owns it would start a second, full fcitx5 through D-Bus
    # activation: ask the bus first.
    fcitx5_ready() {
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.fcitx.Fcitx5 2>/dev/null | grep -q 'boolean true' &&
            dbus-send --session --print-reply --dest=org.fcitx.Fcitx5 /local/tarvek/Voxmere/InputMethod \
                local.tarvek.Voxmere.InputMethod1.FocusedContext >/dev/null 2>&1
    }
    wait_for 15 fcitx5_ready || { log "fcitx5 with the Voxmere add-on did not start"; cat "$root/fcitx5.log" >&2; exit 1; }
    export VOXMERE_FCITX5=1
fi

export VOXMERE_HEADLESS_DESKTOP=1
export VOXMERE_DESKTOP_DIR="$root"
log "ready on DISPLAY=$DISPLAY in $root"

set +e
"$@"
status=$?
set -e
exit $status
