# Start and teardown shared by the headless desktops (scripts/headless-desktop.sh and
# scripts/headless-wayland.sh); sourced, not run. Set headless_name first: it names the log lines.
# Every process started through headless_started is stopped by PID when the script exits, the last
# started first; a script with more to tidy up defines headless_on_exit, which runs after that.
# shellcheck shell=bash

headless_pids=()

headless_log() { echo "${headless_name:-headless}: $*" >&2; }

# headless_started PID: stop this process when the script exits.
headless_started() { headless_pids+=("$1"); }

headless_teardown() {
    local rc=$?
    local i
    for ((i = ${#headless_pids[@]} - 1; i >= 0; i--)); do
        kill "${headless_pids[$i]}" 2>/dev/null || true
    done
    for ((i = ${#headless_pids[@]} - 1; i >= 0; i--)); do
        wait "${headless_pids[$i]}" 2>/dev/null || true
    done
    if declare -F headless_on_exit >/dev/null; then
        headless_on_exit
    fi
    exit $rc
}

headless_teardown_on_exit() {
    trap headless_teardown EXIT
    trap 'exit 130' INT TERM
}

# headless_wait_for SECONDS COMMAND...: until COMMAND succeeds; fails after SECONDS.
headless_wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        if [ $SECONDS -ge $deadline ]; then
            return 1
        fi
        sleep 0.05
    done
}

# headless_in_own_bus MARKER SCRIPT [ARGS...]: runs SCRIPT -- ARGS again inside a session bus of
# its own, which ends with it, unless the variable MARKER says this already is that run (or there
# is no dbus-run-session). Returns only in the run inside the bus.
headless_in_own_bus() {
    local marker=$1 script=$2
    shift 2
    if [ -z "${!marker:-}" ] && command -v dbus-run-session >/dev/null; then
        export "$marker=1"
        exec dbus-run-session -- "$script" -- "$@"
    fi
}

# headless_private_dirs ROOT: HOME and the XDG folders inside ROOT, so nothing touches a real
# user's files.
headless_private_dirs() {
    local root=$1
    export HOME="$root/home"
    export XDG_RUNTIME_DIR="$root/runtime"
    export XDG_CONFIG_HOME="$root/config"
    export XDG_DATA_HOME="$root/data"
    export XDG_CACHE_HOME="$root/cache"
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
}

# headless_start_sound ROOT: PulseAudio with a virtual microphone "vmic_src" fed through the sink
# "vmic", kept busy by a silent stream so capture starts at once. Logs go to ROOT.
headless_start_sound() {
    local root=$1
    pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
        --load=module-native-protocol-unix \
        --load="module-null-sink sink_name=vmic" \
        --load="module-remap-source master=vmic.monitor source_name=vmic_src" >"$root/pulse.log" 2>&1 &
    headless_started $!
    headless_wait_for 15 pactl info || { headless_log "PulseAudio did not start"; cat "$root/pulse.log" >&2; exit 1; }
    pactl set-default-source vmic_src
    pacat --playback --device=vmic --latency-msec=20 --raw --rate=16000 --channels=1 --format=s16le /dev/zero \
        >"$root/pacat.log" 2>&1 &
    headless_started $!
}

headless_bus_has() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# headless_start_keyring ROOT: an unlocked login keyring serving the Secret Service on the session
# bus. Logs go to ROOT.
headless_start_keyring() {
    local root=$1
    printf %s "voxmere-test" | gnome-keyring-daemon --foreground --unlock --components=secrets \
        >"$root/keyring.env" 2>"$root/keyring.log" &
    headless_started $!
    headless_wait_for 15 headless_bus_has org.freedesktop.secrets ||
        { headless_log "gnome-keyring did not start"; cat "$root/keyring.log" >&2; exit 1; }
    # With a fresh keyring folder the daemon may not print its environment; the bus name is enough.
    if grep -q '^GNOME_KEYRING_CONTROL=' "$root/keyring.env"; then
        export "$(grep '^GNOME_KEYRING_CONTROL=' "$root/keyring.env")"
    fi
}
