#!/usr/bin/env bash
# Runs one command inside a private, throw-away Wayland desktop and tears it down afterwards:
#   scripts/headless-wayland.sh [--desktop sway|kde|gnome] [--writable DIR]... [--] COMMAND [ARGS...]
# The desktop (default sway, or $VOXMERE_WAYLAND_DESKTOP) runs on its headless backend (software
# rendering, no input devices: keys come from virtual keyboards such as wtype's, or from the
# desktop's remote-desktop interfaces) with XWayland on a display of its own:
#   sway   sway, when the xwayland package is installed with XWayland;
#   kde    KDE Plasma 5.27's KWin, with the real xdg-desktop-portal and its KDE backend;
#   gnome  GNOME Shell 43 (Mutter), with the real xdg-desktop-portal and its GNOME backends, a
#          private system bus, gsd-media-keys for custom shortcuts and the accessibility bus.
# Portal backends are pinned to the desktop's own (see scripts/headless-compositors.sh). It also runs
# private XDG folders, HOME included, and what a user's session has besides the compositor: a
# private D-Bus session with an unlocked gnome-keyring and PulseAudio with a virtual microphone
# "vmic_src" fed through the sink "vmic" (play into it with paplay --device=vmic file.wav).
# sway refuses to run as root, so as root the
# compositor and the command run as the unprivileged user $VOXMERE_WAYLAND_USER (default voxtest,
# created without a home when missing). --writable DIR gives that user write access to DIR (an ACL
# entry, taken back afterwards), e.g. the build folder where ctest keeps its logs and test lists.
# Every wait has a deadline; the command gets
# $VOXMERE_WAYLAND_TIMEOUT seconds (default 1800).
# As root it also makes a throw-away CA that the whole machine trusts for the time of the run, and
# a server certificate for localhost signed by it, so TLS clients that only know the system store
# verify a local service: VOXMERE_WAYLAND_TLS_DIR holds ca.pem, server.pem and server.key. The CA's
# key is destroyed as soon as it has signed, so nothing else can be issued under it.
# Exports WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland, XDG_CURRENT_DESKTOP, DISPLAY (XWayland, when
# there), SWAYSOCK (sway), VOXMERE_HEADLESS_WAYLAND=1, VOXMERE_WAYLAND_DESKTOP (sway, kde or gnome)
# and VOXMERE_WAYLAND_DIR for the tests, and VOXMERE_WAYLAND_SOUND=1 / VOXMERE_WAYLAND_KEYRING=1
# when the sound server / the keyring runs.
set -euo pipefail

writable=()
while [ $# -gt 0 ]; do
    case "$1" in
    --desktop)
        [ $# -ge 2 ] || { echo "$0: --desktop needs sway, kde or gnome" >&2; exit 2; }
        export VOXMERE_WAYLAND_DESKTOP=$2
        shift 2 ;;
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

export VOXMERE_WAYLAND_DESKTOP=${VOXMERE_WAYLAND_DESKTOP:-sway}
case "$VOXMERE_WAYLAND_DESKTOP" in
sway | kde | gnome) ;;
*) echo "$0: unknown desktop '$VOXMERE_WAYLAND_DESKTOP' (sway, kde or gnome)" >&2; exit 2 ;;
esac

script=$(readlink -f "$0")
# shellcheck source=scripts/headless-common.sh
. "$(dirname "$script")/headless-common.sh"
# shellcheck source=scripts/headless-compositors.sh
. "$(dirname "$script")/headless-compositors.sh"
headless_name="headless-wayland ($VOXMERE_WAYLAND_DESKTOP)"

if [ -z "${_VOXMERE_WAYLAND_ROOT:-}" ]; then
    case "$VOXMERE_WAYLAND_DESKTOP" in
    sway) needed=(sway swaymsg) ;;
    kde) needed=(kwin_wayland Xwayland /usr/libexec/xdg-desktop-portal) ;;
    gnome) needed=(gnome-shell Xwayland /usr/libexec/xdg-desktop-portal /usr/libexec/gsd-media-keys) ;;
    esac
    for tool in "${needed[@]}"; do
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
                flock "$ca_lock" update-ca-certificates --fresh >/dev/null 2>&1 ||
                    headless_log "could not rebuild the CA store"
            fi
            rm -rf "$root"
        }
        trap revoke EXIT
        ca_lock=/run/lock/voxmere-test-ca.lock
        trust_test_ca() {
            local tls=$root/tls
            # A name of this run's own: runs side by side (other checkouts on the machine) must not
            # replace or remove each other's CA, and rebuild the store one at a time.
            local installed
            installed=/usr/local/share/ca-certificates/voxmere-wayland-test-ca-$(basename "$root").crt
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
            flock "$ca_lock" update-ca-certificates >/dev/null 2>&1 ||
                { headless_log "update-ca-certificates failed"; exit 1; }
            chown -R "$user:" "$tls"
            export VOXMERE_WAYLAND_TLS_DIR=$tls
        }
        trust_test_ca
        # XWayland's sockets go here; KWin refuses to start XWayland without the folder.
        if [ ! -d /tmp/.X11-unix ]; then
            mkdir -m 1777 /tmp/.X11-unix
        fi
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

"start_$VOXMERE_WAYLAND_DESKTOP" "$root"

export XDG_SESSION_TYPE=wayland
export VOXMERE_HEADLESS_WAYLAND=1
export VOXMERE_WAYLAND_DIR="$root"
headless_log "ready on WAYLAND_DISPLAY=$WAYLAND_DISPLAY DISPLAY=${DISPLAY:-none} as $(id -un) after ${SECONDS}s"

set +e
timeout --kill-after=10 "${VOXMERE_WAYLAND_TIMEOUT:-1800}" "$@"
status=$?
set -e
exit $status
