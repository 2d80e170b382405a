#!/usr/bin/env bash
# Installs the release package into a minimal Debian 12 system and checks what a user gets:
#   scripts/clean-install-test.sh [voxmere_VERSION_ARCH.deb]
# Without an argument it builds and lintian-checks the package first (scripts/check-package.sh).
#
# The system is made with debootstrap (variant minbase) from this machine's own Debian mirror, as
# its apt sources name it; the root is kept as a tarball under /var/cache/voxmere-ci (rebuilt when
# older than a week) together with the packages apt fetched, so a second run downloads only the
# index changes. In a fresh copy of that root: `apt install ./voxmere_*.deb` without recommends (so
# Depends alone must pull in everything), `voxmere --version` and `--help`, the desktop entry,
# icon, metainfo, manual page and fcitx5 add-on present, `desktop-file-validate` and
# `appstreamcli validate` on the installed files, then `apt purge` must leave nothing of ours.
# Needs root; runs without a terminal (CI=true, no stdin). Every mount is undone on any exit.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

release=bookworm
cache=${VOXMERE_CI_CACHE:-/var/cache/voxmere-ci}
max_age_days=7

say() { echo "clean-install: $*" >&2; }
fail() {
    say "FAILED: $*"
    exit 1
}

[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap and chroot)"
for tool in debootstrap desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

if [ $# -ge 1 ]; then
    deb=$1
else
    deb=$(scripts/check-package.sh | tail -n 1)
fi
[ -f "$deb" ] || fail "no package at $deb"
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")

# The mirror and its sibling suites (updates, security), as this machine's apt sources have them.
mapfile -t sources < <(python3 scripts/debian-sources.py "$release")
[ "${#sources[@]}" -gt 0 ] || fail "no Debian $release source in this machine's apt sources"
mirror=${sources[0]%% *}
say "mirror $mirror (from this machine's apt sources)"

mkdir -p "$cache/archives/partial"
root=$(mktemp -d /var/tmp/voxmere-clean-root.XXXXXX)
mounted=()
cleanup() {
    local status=$?
    # Innermost first; a lazy unmount as a last resort so the root can always be removed.
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
    done
    if ! findmnt -rn -o TARGET | grep -q "^$root"; then
        rm -rf --one-file-system "$root"
    else
        say "left $root behind: something is still mounted there"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

mount_in() { # mount_in ARGS... TARGET
    mount "$@"
    mounted+=("${!#}")
}

# --- the cached root -------------------------------------------------------------------------
key=$(printf '%s\n' "$release" minbase "${sources[@]}" | sha256sum | cut -c1-16)
tarball="$cache/$release-minbase-$key.tar"
started=$SECONDS
(
    # One builder at a time on this machine; the others wait and then use its tarball.
    flock -w 1800 9 || fail "another run holds $cache/lock for 30 minutes"
    if [ -f "$tarball" ] && [ -z "$(find "$tarball" -mtime +"$max_age_days")" ]; then
        exit 0
    fi
    say "making a minimal $release root with debootstrap (once a week)"
    fresh=$(mktemp -d /var/tmp/voxmere-debootstrap.XXXXXX)
    # Unmounts and removes its own root on any exit of this subshell.
    trap 'umount "$fresh/var/cache/apt/archives" 2>/dev/null || true; rm -rf --one-file-system "$fresh"' EXIT
    mkdir -p "$fresh/var/cache/apt/archives"
    mount --bind "$cache/archives" "$fresh/var/cache/apt/archives"
    timeout 1200 debootstrap --variant=minbase "$release" "$fresh" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
        fail "debootstrap failed or took over 20 minutes; see $cache/debootstrap.log"
    for source in "${sources[@]}"; do
        echo "deb ${source%% *} ${source#* } main"
    done >"$fresh/etc/apt/sources.list"
    umount "$fresh/var/cache/apt/archives"
    tar -C "$fresh" --one-file-system -cf "$tarball.part" .
    mv "$tarball.part" "$tarball"
    # Older roots (another mirror, another week) are not needed any more.
    find "$cache" -maxdepth 1 -name "$release-minbase-*.tar" ! -name "$(basename "$tarball")" -delete
) 9>"$cache/lock"
say "root ready in $((SECONDS - started)) s"

tar -C "$root" -xf "$tarball"
mount_in -t proc proc "$root/proc"
mount_in --bind /dev "$root/dev"
mount_in --bind /dev/pts "$root/dev/pts"
mount_in --bind "$cache/archives" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Every command in the root has a deadline: a mirror that stops answering must not hold CI.
in_root() {
    timeout 900 chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
        LANG=C.UTF-8 "$@" </dev/null
}

# What the root holds before: afterwards nothing of ours may be left.
listing() {
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./var/cache/apt \
        -o -path ./var/lib/apt/lists -o -path ./var/log -o -path ./run \) -prune -o -print) | sort
}
listing >"$root/tmp/before.txt"

step=$SECONDS
in_root apt-get update -q >"$root/tmp/apt.log" 2>&1 || { cat "$root/tmp/apt.log" >&2; fail "apt-get update"; }
# Under a fixed name, so the file's own name never becomes part of a command.
cp "$deb" "$root/tmp/voxmere-under-test.deb"
in_root apt-get install -y -q --no-install-recommends /tmp/voxmere-under-test.deb \
    >>"$root/tmp/apt.log" 2>&1 || { tail -n 40 "$root/tmp/apt.log" >&2; fail "apt install of $(basename "$deb")"; }
say "installed with its dependencies in $((SECONDS - step)) s"

# --- what the user gets ----------------------------------------------------------------------
version=$(in_root voxmere --version) || fail "voxmere --version exited $?"
[[ "$version" == voxmere\ * ]] || fail "voxmere --version printed \"$version\""
help=$(in_root voxmere --help) || fail "voxmere --help exited $?"
grep -q -- '--toggle' <<<"$help" || fail "voxmere --help does not list --toggle"
# Every library the program and the add-on link is there (a missing one fails the start of any
# other path than --help, which ends before Qt's plugins load).
for elf in usr/bin/voxmere "$root"/usr/lib/*/fcitx5/libvoxmere-fcitx5.so; do
    elf=${elf#"$root"/}
    if in_root ldd "/$elf" | grep 'not found'; then
        fail "/$elf links a library the package's dependencies did not install"
    fi
done
installed=(
    usr/bin/voxmere
    usr/share/applications/local.tarvek.Voxmere.desktop
    usr/share/icons/hicolor/256x256/apps/local.tarvek.Voxmere.png
    usr/share/metainfo/local.tarvek.Voxmere.metainfo.xml
    usr/share/man/man1/voxmere.1.gz
    usr/share/doc/voxmere/copyright
    usr/share/doc/voxmere/changelog.Debian.gz
    usr/share/fcitx5/addon/voxmere.conf
)
for file in "${installed[@]}"; do
    [ -s "$root/$file" ] || fail "/$file is not installed"
done
ls "$root"/usr/lib/*/fcitx5/libvoxmere-fcitx5.so >/dev/null 2>&1 || fail "the fcitx5 add-on library is not installed"
gzip -t "$root/usr/share/man/man1/voxmere.1.gz" || fail "the manual page is not a sound gzip file"
desktop-file-validate "$root/usr/share/applications/local.tarvek.Voxmere.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/local.tarvek.Voxmere.metainfo.xml" ||
    fail "appstreamcli validate"
say "$version: --help, files, desktop entry and metainfo as expected"

# --- purge -----------------------------------------------------------------------------------
in_root apt-get purge -y -q voxmere >>"$root/tmp/apt.log" 2>&1 || fail "apt purge voxmere"
in_root apt-get autoremove --purge -y -q >>"$root/tmp/apt.log" 2>&1 || fail "apt autoremove --purge"
in_root dpkg-query -W -f '${db:Status-Abbrev}' voxmere 2>/dev/null | grep -q '^ii' && fail "voxmere still installed"
listing >"$root/tmp/after.txt"
ours=$(grep -i -E 'voxmere|tarvek' "$root/tmp/after.txt" || true)
[ -z "$ours" ] || fail "left behind after purge: $ours"
left=$(comm -13 "$root/tmp/before.txt" "$root/tmp/after.txt")
if [ -n "$left" ]; then
    say "new after purge (not ours, kept by the system):"
    printf '  %s\n' $left >&2
fi
say "purged; nothing of ours left ($((SECONDS - started)) s in all)"
