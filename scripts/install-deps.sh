#!/usr/bin/env bash
# Installs every Debian 12 package Voxmere needs to build, run and test, skipping what is there.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ pkg-config qt6-base-dev qt6-websockets-dev
    libsecret-1-dev zlib1g-dev libxtst-dev libxi-dev libx11-dev libpulse-dev libsoxr-dev
    libevdev-dev libgtest-dev libgmock-dev libbenchmark-dev libfcitx5core-dev fcitx5-modules-dev
    libwayland-dev libxkbcommon-dev
    # run and test (never dbus-x11: it autostarts a bus whose keyring prompts on the display)
    xvfb x11-utils x11-apps xdotool xclip openbox trayer imagemagick pulseaudio pulseaudio-utils
    espeak-ng sox dbus gnome-keyring libsecret-1-0 libsecret-tools openssl ca-certificates python3
    fonts-noto-cjk qt6-qpa-plugins fcitx5 fcitx5-frontend-qt6
    # the headless Wayland desktops (scripts/headless-wayland.sh): sway, KDE Plasma's KWin and
    # GNOME Shell with their own portal backends, their terminals, a GTK 4 window and the
    # accessibility bus (GNOME's question is answered through it)
    sway xwayland wtype wl-clipboard qt6-wayland acl foot
    kwin-wayland xdg-desktop-portal xdg-desktop-portal-kde qtwayland5 konsole
    gnome-shell mutter xdg-desktop-portal-gnome gnome-terminal
    at-spi2-core python3-gi gir1.2-atspi-2.0 gir1.2-gtk-4.0
    # Chinese script conversion with its own dictionaries
    libopencc-dev libopencc-data
    # a real MPRIS media player for the playback-pause tests
    mpv mpv-mpris
    # the package checks: lintian, the clean-system install, desktop entry and AppStream checks
    lintian debootstrap desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: everything is installed"
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
