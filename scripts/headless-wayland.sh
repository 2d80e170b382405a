#!/usr/bin/env bash
# Runs one command inside a private, throw-away Wayland desktop and tears it down afterwards:
#   scripts/headless-wayland.sh [--writable DIR]... [--] COMMAND [ARGS...]
# It provides sway on its headless backend (software rendering, no input devices: keys come from
# virtual keyboards such as wtype's), XWayland on a display of its own when the xwayland package is
# installed, and private XDG folders, HOME included. When installed, it also runs what a user's
# session has besides the compositor: a private D-Bus session with an unlocked gnome-keyring and
# PulseAudio with a virtual microphone "vmic_src" fed through the sink "vmic" (play into it with
# paplay --device=vmic file.wav). sway refuses to run as root, so as root the
# compositor and the command run as the unprivileged user $VOXMERE_WAYLAND_USER (default voxtest,
# created without a home when missing). --writable DIR gives that user write access to DIR (an ACL
# entry, taken back afterwards), e.g. the build folder where ctest keeps its logs and test lists.
# Every wait has a deadline; the command gets
# $VOXMERE_WAYLAND_TIMEOUT seconds (default 1800).
# As root it also makes a throw-away CA that the whole machine trusts for the time of the run, and
# a server certificate for localhost signed by it, so TLS clients that only know the system store
# verify a local service: VOXMERE_WAYLAND_TLS_DIR holds ca.pem, server.pem and server.key. The CA's
# key is destroyed as soon as it has signed, so nothing else can be issued under it.
# Exports WAYLAND_DISPLAY, SWAYSOCK, XDG_SESSION_TYPE=wayland, DISPLAY (XWayland, when there),
# VOXMERE_HEADLESS_WAYLAND=1 and VOXMERE_WAYLAND_DIR for the tests, and VOXMERE_WAYLAND_SOUND=1 /
# VOXMERE_WAYLAND_KEYRING=1 when the sound server / the keyring runs.
set -euo pipefail

writable=()
while [ $# -gt 0 ]; do
    case "$1" in
    --writable)
        [ $# -ge 2 ] || { echo "$0: --writable needs a folder" >&2; exit 2; }
        writable+=("$(readlink -f "$2")")
        shift 2 ;;
    --)
        shift
        break ;;
    *) break ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "usage: $0 [--] COMMAND [ARGS...]" >&2
    exit 2
fi

script=$(readlink -f "$0")
# shellcheck source=scripts/headless-common.sh
. "$(dirname "$script")/headless-common.sh"
headless_name=headless-wayland

if [ -z "${_VOXMERE_WAYLAND_ROOT:-}" ]; then
    for tool in sway swaymsg; do
        command -v "$tool" >/dev/null || { headless_log "$tool is not installed (scripts/install-deps.sh)"; exit 1; }
    done
    root=$(mktemp -d /tmp/voxmere-wayland.XXXXXX)
    trap 'rm -rf "$root"' EXIT
    if [ "$(id -u)" -eq 0 ]; then
        user=${VOXMERE_WAYLAND_USER:-voxtest}
        if ! id "$user" >/dev/null 2>&1; then
            useradd -M -s /usr/sbin/nologin "$user"
        fi
        chown "$user:" "$root"
        chmod 700 "$root"
        granted=()
        traversable=()
        revoke() {
            local dir
            for dir in "${granted[@]}"; do
                setfacl -R -x "u:$user" "$dir" 2>/dev/null || true
                setfacl -R -d -x "u:$user" "$dir" 2>/dev/null || true
            done
            for dir in "${traversable[@]}"; do
                setfacl -x "u:$user" "$dir" 2>/dev/null || true
            done
            if [ -n "${trusted_ca:-}" ]; then
                rm -f "$trusted_ca"
                update-ca-certificates --fresh >/dev/null 2>&1 || headless_log "could not rebuild the CA store"
            fi
            rm -rf "$root"
        }
        trap revoke EXIT
        trust_test_ca() {
            local tls=$root/tls
            local installed=/usr/local/share/ca-certificates/voxmere-wayland-test-ca.crt
            command -v openssl >/dev/null && command -v update-ca-certificates >/dev/null || return 0
            mkdir -m 700 "$tls"
            printf '%s\n' "subjectAltName=DNS:localhost,IP:127.0.0.1" "basicConstraints=CA:FALSE" \
                "keyUsage=digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" >"$tls/server.ext"
            (
                cd "$tls" &&
                    openssl ecparam -name prime256v1 -genkey -noout -out ca.key &&
                    openssl req -x509 -new -key ca.key -sha256 -days 2 -subj "/CN=Voxmere Wayland Test CA" -out ca.pem &&
                    openssl ecparam -name prime256v1 -genkey -noout -out server.key &&
                    openssl req -new -key server.key -subj /CN=localhost -out server.csr &&
                    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -sha256 \
                        -extfile server.ext -out server.pem
            ) >"$root/openssl.log" 2>&1 || { headless_log "could not make a test CA"; cat "$root/openssl.log" >&2; exit 1; }
            rm -f "$tls/ca.key" "$tls/server.csr" "$tls/server.ext" "$tls/ca.srl"
            trusted_ca=$installed
            cp "$tls/ca.pem" "$installed"
            update-ca-certificates >/dev/null 2>&1 || { headless_log "update-ca-certificates failed"; exit 1; }
            chown -R "$user:" "$tls"
            export VOXMERE_WAYLAND_TLS_DIR=$tls
        }
        trust_test_ca
        # The user must reach this script and the writable folders (a checkout under /root, say):
        # folders on the way that it cannot enter get an entry for it alone, taken back afterwards.
        let_through() {
            local dir=$1
            while [ "$dir" != / ] && [ -n "$dir" ]; do
                if ! setpriv --reuid="$user" --regid="$user" --clear-groups test -x "$dir"; then
                    command -v setfacl >/dev/null || { headless_log "$dir is closed to $user and setfacl (package acl) is missing"; exit 1; }
                    setfacl -m "u:$user:x" "$dir"
                    traversable+=("$dir")
                fi
                dir=$(dirname "$dir")
            done
        }
        let_through "$(dirname "$script")"
        for dir in "${writable[@]}"; do
            command -v setfacl >/dev/null || { headless_log "--writable needs setfacl (package acl)"; exit 1; }
            let_through "$(dirname "$dir")"
            setfacl -R -m "u:$user:rwX" "$dir"
            find "$dir" -type d -exec setfacl -d -m "u:$user:rwX" {} +
            granted+=("$dir")
        done
        # A clean environment as the user: only what the command needs is passed on.
        passed=()
        while IFS='=' read -r name _; do
            case "$name" in
            VOXMERE_* | CTEST_* | GTEST_* | QT_LOGGING_RULES | ASAN_OPTIONS | UBSAN_OPTIONS | LSAN_OPTIONS)
                passed+=("$name=${!name}") ;;
            esac
        done < <(env)
        set +e
        setpriv --reuid="$user" --regid="$user" --init-groups \
            env -i PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 TERM="${TERM:-dumb}" "${passed[@]}" \
            _VOXMERE_WAYLAND_ROOT="$root" "$script" -- "$@"
        status=$?
        set -e
        exit $status
    fi
    chmod 700 "$root"
    set +e
    _VOXMERE_WAYLAND_ROOT="$root" "$script" -- "$@"
    status=$?
    set -e
    exit $status
fi

# From here on: the unprivileged user, inside the private folder.
root=$_VOXMERE_WAYLAND_ROOT

# The whole run lives inside its own session bus; the bus ends with it.
headless_in_own_bus _VOXMERE_WAYLAND_BUS "$script" "$@"
headless_teardown_on_exit

headless_private_dirs "$root"
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK

if command -v pulseaudio >/dev/null && command -v pactl >/dev/null; then
    headless_start_sound "$root"
    export VOXMERE_WAYLAND_SOUND=1
fi
if [ -n "${_VOXMERE_WAYLAND_BUS:-}" ] && command -v gnome-keyring-daemon >/dev/null; then
    headless_start_keyring "$root"
    export VOXMERE_WAYLAND_KEYRING=1
fi

xwayland=disable
if command -v Xwayland >/dev/null; then
    xwayland=force # started with sway, so DISPLAY works at once
fi
cat >"$root/sway.conf" <<CONF
output HEADLESS-1 resolution 1280x800
xwayland $xwayland
exec sh -c 'printf %s "\$DISPLAY" > "$root/x11-display.tmp" && mv "$root/x11-display.tmp" "$root/x11-display"'
CONF

WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$root/sway.conf" >"$root/sway.log" 2>&1 &
sway_pid=$!
headless_started $sway_pid

wayland_socket() { compgen -G "$XDG_RUNTIME_DIR/wayland-[0-9]" >/dev/null; }
headless_wait_for 20 wayland_socket || { headless_log "sway did not start"; cat "$root/sway.log" >&2; exit 1; }
WAYLAND_DISPLAY=$(basename "$(compgen -G "$XDG_RUNTIME_DIR/wayland-[0-9]" | head -n 1)")
export WAYLAND_DISPLAY
export SWAYSOCK="$XDG_RUNTIME_DIR/sway-ipc.$(id -u).$sway_pid.sock"
headless_wait_for 20 swaymsg -t get_version || { headless_log "sway IPC did not answer"; cat "$root/sway.log" >&2; exit 1; }
headless_wait_for 20 test -e "$root/x11-display" || { headless_log "sway did not run its exec line"; exit 1; }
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

export XDG_SESSION_TYPE=wayland
export VOXMERE_HEADLESS_WAYLAND=1
export VOXMERE_WAYLAND_DIR="$root"
headless_log "ready on WAYLAND_DISPLAY=$WAYLAND_DISPLAY DISPLAY=${DISPLAY:-none} as $(id -un)"

set +e
timeout --kill-after=10 "${VOXMERE_WAYLAND_TIMEOUT:-1800}" "$@"
status=$?
set -e
exit $status
