# The three Wayland desktops scripts/headless-wayland.sh can start: sway, KDE Plasma's KWin and
# GNOME Shell, each on its headless backend with XWayland, and the last two with their own
# xdg-desktop-portal backends. Sourced after headless-common.sh, inside the private session bus, as
# the unprivileged user, with the private folders in place; not run on its own.
# Each start_DESKTOP ROOT exports WAYLAND_DISPLAY and DISPLAY (and what else the desktop's own
# tools need) or exits with the compositor's log.
# shellcheck shell=bash

# Puts the session's variables into D-Bus activation, so that services the bus starts later
# (portals, the accessibility bus, kglobalaccel) find the compositor and the private folders.
compositor_activation_env() {
    dbus-update-activation-environment HOME XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME \
        XDG_CURRENT_DESKTOP XDG_SESSION_TYPE XDG_SESSION_DESKTOP "$@"
}

# compositor_pin_portals ROOT NAME...: xdg-desktop-portal 1.16 falls back to any installed backend
# for an interface the desktop's own lacks; only the named backends are offered to it.
compositor_pin_portals() {
    local root=$1 name
    shift
    mkdir -p "$root/portals"
    for name in "$@"; do
        cp "/usr/share/xdg-desktop-portal/portals/$name.portal" "$root/portals/"
    done
    export XDG_DESKTOP_PORTAL_DIR="$root/portals"
}

compositor_portal_has() {
    gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
        --method org.freedesktop.DBus.Properties.Get "org.freedesktop.portal.$1" version
}

# compositor_wait_for_portals INTERFACE...: the portal is started and offers every interface named.
compositor_wait_for_portals() {
    local interface
    for interface in "$@"; do
        headless_wait_for 30 compositor_portal_has "$interface" ||
            { headless_log "the desktop portal offers no $interface"; return 1; }
    done
}

# compositor_start_keyboard ROOT mutter|portal: scripts/headless-keyboard.py as the desktop's keyboard
# for the whole run; tests type through it (VOXMERE_WAYLAND_KEYBOARD, VOXMERE_WAYLAND_KEYBOARD_LOG).
compositor_start_keyboard() {
    local root=$1 kind=$2
    mkfifo -m 600 "$root/keyboard"
    : >"$root/keyboard.log"
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/headless-keyboard.py" "$kind" "$root/keyboard" \
        "$root/keyboard.log" >"$root/keyboard.err" 2>&1 &
    headless_started $!
    keyboard_ready() { grep -qx ready "$root/keyboard.log"; }
    headless_wait_for 30 keyboard_ready || { headless_log "the keyboard did not start"; cat "$root/keyboard.err" >&2; exit 1; }
    export VOXMERE_WAYLAND_KEYBOARD="$root/keyboard" VOXMERE_WAYLAND_KEYBOARD_LOG="$root/keyboard.log"
}

start_sway() {
    local root=$1 xwayland=disable
    command -v sway >/dev/null || { headless_log "sway is not installed (scripts/install-deps.sh)"; exit 1; }
    if command -v Xwayland >/dev/null; then
        xwayland=force # started with sway, so DISPLAY works at once
    fi
    cat >"$root/sway.conf" <<CONF
output HEADLESS-1 resolution 1280x800
xwayland $xwayland
exec sh -c 'printf %s "\$DISPLAY" > "$root/x11-display.tmp" && mv "$root/x11-display.tmp" "$root/x11-display"'
CONF

    # xdg-desktop-portal-wlr is not installed; without pinning, the portal would try KDE's and
    # GNOME's backends (when installed for the other desktops), which cannot run here.
    export XDG_CURRENT_DESKTOP=sway XDG_SESSION_DESKTOP=sway
    compositor_pin_portals "$root"
    compositor_activation_env XDG_DESKTOP_PORTAL_DIR
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$root/sway.conf" >"$root/sway.log" 2>&1 &
    local sway_pid=$!
    headless_started $sway_pid

    wayland_socket() { compgen -G "$XDG_RUNTIME_DIR/wayland-[0-9]" >/dev/null; }
    headless_wait_for 20 wayland_socket || { headless_log "sway did not start"; cat "$root/sway.log" >&2; exit 1; }
    WAYLAND_DISPLAY=$(basename "$(compgen -G "$XDG_RUNTIME_DIR/wayland-[0-9]" | head -n 1)")
    export WAYLAND_DISPLAY
    export SWAYSOCK="$XDG_RUNTIME_DIR/sway-ipc.$(id -u).$sway_pid.sock"
    headless_wait_for 20 swaymsg -t get_version || { headless_log "sway IPC did not answer"; cat "$root/sway.log" >&2; exit 1; }
    headless_wait_for 20 test -e "$root/x11-display" || { headless_log "sway did not run its exec line"; exit 1; }
    local x11_display
    x11_display=$(cat "$root/x11-display")
    if [ "$xwayland" = force ]; then
        if [ -z "$x11_display" ]; then
            headless_log "XWayland did not start"
            cat "$root/sway.log" >&2
            exit 1
        fi
        export DISPLAY="$x11_display"
        x_ready() { [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ]; }
        headless_wait_for 20 x_ready || { headless_log "XWayland on $DISPLAY did not come up"; exit 1; }
    fi
    # A seat without a keyboard gives no window the keyboard focus (GTK and terminals then never
    # become active): a virtual keyboard that does nothing but stay, for the whole run.
    if command -v wtype >/dev/null; then
        wtype -s 86400000 >"$root/keyboard.log" 2>&1 &
        headless_started $!
    fi
}

# KDE Plasma 5.27's compositor with its portal backend (RemoteDesktop, GlobalShortcuts). KWin
# hosts kglobalaccel itself; the portal starts on the first call.
start_kde() {
    local root=$1
    command -v kwin_wayland >/dev/null || { headless_log "kwin_wayland is not installed (scripts/install-deps.sh)"; exit 1; }
    # The packaged binary carries a file capability (cap_sys_resource) that a container may not
    # grant, and then does not even start; a plain copy runs anywhere. It must keep its name: KWin's
    # own Qt platform plugin refuses to load into a program called anything else.
    mkdir -p "$root/kwin"
    cp /usr/bin/kwin_wayland "$root/kwin/kwin_wayland"
    export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=KDE KDE_SESSION_VERSION=5
    export WAYLAND_DISPLAY=wayland-kde
    compositor_pin_portals "$root" kde
    # Before any client starts: the portal backend is a Qt program that needs the Wayland platform.
    compositor_activation_env WAYLAND_DISPLAY XDG_DESKTOP_PORTAL_DIR QT_QPA_PLATFORM=wayland KDE_SESSION_VERSION

    # KWin runs this once Wayland and XWayland are up, with DISPLAY set.
    cat >"$root/kwin-ready" <<READY
#!/bin/sh
printf '%s\n' "\$DISPLAY" "\${XAUTHORITY:-}" > "$root/kwin-env.tmp" && mv "$root/kwin-env.tmp" "$root/kwin-env"
READY
    chmod +x "$root/kwin-ready"
    "$root/kwin/kwin_wayland" --virtual --width 1280 --height 800 --xwayland --socket "$WAYLAND_DISPLAY" \
        --no-lockscreen "$root/kwin-ready" >"$root/kwin.log" 2>&1 &
    headless_started $!
    headless_wait_for 30 test -e "$root/kwin-env" || { headless_log "KWin did not start"; cat "$root/kwin.log" >&2; exit 1; }
    DISPLAY=$(sed -n 1p "$root/kwin-env")
    export DISPLAY
    local xauthority
    xauthority=$(sed -n 2p "$root/kwin-env")
    if [ -n "$xauthority" ]; then
        export XAUTHORITY=$xauthority
    fi
    [ -n "$DISPLAY" ] || { headless_log "KWin started without XWayland"; cat "$root/kwin.log" >&2; exit 1; }
    compositor_activation_env DISPLAY ${XAUTHORITY:+XAUTHORITY}
    compositor_wait_for_portals RemoteDesktop GlobalShortcuts || { cat "$root/kwin.log" >&2; exit 1; }
    compositor_start_keyboard "$root" portal
}

gnome_shell_eval() {
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell --method org.gnome.Shell.Eval "$1"
}

gnome_shell_started() { gnome_shell_eval 'Main.layoutManager._startingUp' 2>/dev/null | grep -q "'false'"; }

# gnome-shell forks to start the input-method daemon; now and then the forked child of the
# threaded shell deadlocks before it runs anything, and the shell waits for it for ever. A child
# still called gnome-shell after a moment is such a child: ending it lets the shell go on.
gnome_unstick_children() {
    local shell=$1 child age
    for child in $(pgrep -P "$shell" -x gnome-shell 2>/dev/null); do
        age=$(ps -o etimes= -p "$child" 2>/dev/null | tr -d ' ')
        if [ -n "$age" ] && [ "$age" -ge 2 ]; then
            headless_log "ending a stuck child of gnome-shell ($child)"
            kill -9 "$child" 2>/dev/null || true
        fi
    done
}

# GNOME Shell 43 (Mutter) with its portal backends (RemoteDesktop; no GlobalShortcuts in 43) and a
# private system bus, which the shell needs to start at all. Starts gsd-media-keys too: custom
# shortcuts (Settings → Keyboard) run through it.
start_gnome() {
    local root=$1
    command -v gnome-shell >/dev/null || { headless_log "gnome-shell is not installed (scripts/install-deps.sh)"; exit 1; }
    # An empty system bus that lets everyone do everything: the shell asks login1 and friends,
    # finds nobody, and goes on.
    cat >"$root/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$XDG_RUNTIME_DIR/system-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
    dbus-daemon --config-file="$root/system-bus.conf" --nofork >"$root/system-bus.log" 2>&1 &
    headless_started $!
    headless_wait_for 10 test -S "$XDG_RUNTIME_DIR/system-bus" || { headless_log "the system bus did not start"; exit 1; }
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/system-bus"

    export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=gnome
    export WAYLAND_DISPLAY=wayland-gnome
    compositor_pin_portals "$root" gnome gnome-shell gtk
    # Before any client starts: portal backends activated without WAYLAND_DISPLAY fail, and the
    # portal then leaves RemoteDesktop out for the rest of its life.
    compositor_activation_env WAYLAND_DISPLAY XDG_DESKTOP_PORTAL_DIR DBUS_SYSTEM_BUS_ADDRESS

    gnome-shell --wayland --headless --virtual-monitor 1280x800 --wayland-display "$WAYLAND_DISPLAY" \
        --unsafe-mode >"$root/gnome-shell.log" 2>&1 &
    local shell=$!
    headless_started $shell
    local deadline=$((SECONDS + 40))
    until gnome_shell_started; do
        if [ $SECONDS -ge $deadline ] || ! kill -0 "$shell" 2>/dev/null; then
            headless_log "gnome-shell did not start"
            cat "$root/gnome-shell.log" >&2
            exit 1
        fi
        gnome_unstick_children "$shell"
        sleep 0.1
    done
    # It starts in the overview with the search box focused; a user's first window goes to the
    # desktop.
    gnome_shell_eval 'Main.overview.hide()' >/dev/null

    # XWayland's display and authority file are the shell's choice.
    local xwayland
    headless_wait_for 20 pgrep -u "$(id -u)" -x Xwayland || { headless_log "gnome-shell started no XWayland"; exit 1; }
    xwayland=$(pgrep -u "$(id -u)" -a -x Xwayland | head -n 1)
    DISPLAY=$(awk '{ for (i = 2; i <= NF; i++) if ($i ~ /^:[0-9]+$/) { print $i; exit } }' <<<"$xwayland")
    XAUTHORITY=$(awk '{ for (i = 2; i < NF; i++) if ($i == "-auth") { print $(i + 1); exit } }' <<<"$xwayland")
    export DISPLAY XAUTHORITY
    x_ready() { [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ]; }
    headless_wait_for 20 x_ready || { headless_log "XWayland on $DISPLAY did not come up"; exit 1; }
    compositor_activation_env DISPLAY XAUTHORITY

    /usr/libexec/gsd-media-keys >"$root/gsd-media-keys.log" 2>&1 &
    headless_started $!
    compositor_wait_for_portals RemoteDesktop || { cat "$root/gnome-shell.log" >&2; exit 1; }
    # Windows get the keyboard focus only while the seat has a keyboard.
    compositor_start_keyboard "$root" mutter
}
