#!/usr/bin/env bash
# Runs the CI script (or the test command) on a clean clone of HEAD inside a fresh Debian 12 root,
# to prove that a bare bookworm with only what tools/setup.sh installs is enough. Not part of the
# test run: it needs root, the network and several minutes.
#
#   bash tools/chroot-tests.sh [ROOT] [SCRIPT]
#
# ROOT (default /var/tmp/nimbrel-chroot) is built with debootstrap the first time and reused after;
# the clone inside it is made anew on every run. SCRIPT is run with bash from the clone's top folder:
# .ci/run (the default) or tools/run-tests.sh. Uncommitted changes are not part of the clone.
set -euo pipefail

root=${1:-/var/tmp/nimbrel-chroot}
script=${2:-.ci/run}
suite=bookworm
mirror=http://deb.debian.org/debian
ready_mark=.nimbrel-root-ready # written once debootstrap has finished, so a broken root is not reused

if ((EUID != 0)); then
    echo "chroot-tests: must run as root (debootstrap, mount and chroot)" >&2
    exit 1
fi

repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
head=$(git -C "$repo" rev-parse HEAD)
if [[ ! -f $repo/$script ]]; then
    echo "chroot-tests: no $script in $repo" >&2
    exit 2
fi
if [[ -n $(git -C "$repo" status --porcelain --untracked-files=no) ]]; then
    echo "chroot-tests: note: uncommitted changes are not tested, only HEAD ($head)" >&2
fi
mkdir -p "$(dirname "$root")"
root=$(realpath -m "$root")
case $root in
    / | "$repo" | "$repo"/*)
        echo "chroot-tests: the root must be a folder of its own outside the repository" >&2
        exit 2
        ;;
esac

SECONDS=0

if [[ ! -f $root/$ready_mark ]]; then
    if [[ -e $root ]] && [[ -n $(ls -A "$root") ]]; then
        # Probably an interrupted debootstrap; removing a folder someone named is not ours to do.
        echo "chroot-tests: $root exists but is not a finished root; remove it and run again" >&2
        exit 1
    fi
    if ! command -v debootstrap >/dev/null; then
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends debootstrap
    fi
    echo "chroot-tests: debootstrap $suite into $root"
    debootstrap --variant=minbase "$suite" "$root" "$mirror"
    cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb http://deb.debian.org/debian-security $suite-security main
EOF
    # Packages installed in a chroot must not start services on the host.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"
    touch "$root/$ready_mark"
    echo "chroot-tests: root ready after ${SECONDS}s"
else
    echo "chroot-tests: reusing the root in $root"
fi
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

mounted=()
unmount_all() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" ||
            echo "chroot-tests: could not unmount ${mounted[i]}" >&2
    done
    mounted=()
}
trap unmount_all EXIT
trap 'exit 130' INT TERM HUP

mount_in_root() { # TARGET MOUNT-ARGUMENTS...
    local target=$root$1
    shift
    if mountpoint -q "$target"; then
        echo "chroot-tests: $target is already mounted (another run, or a stale mount to undo)" >&2
        exit 1
    fi
    mkdir -p "$target"
    mount "$@" "$target"
    mounted+=("$target")
}
mount_in_root /proc -t proc proc
mount_in_root /sys -t sysfs sysfs
mount_in_root /dev --bind /dev
mount_in_root /dev/pts --bind /dev/pts

clone=/work/nimbrel
rm -rf --one-file-system "${root:?}$clone"
mkdir -p "$(dirname "$root$clone")"
git clone --quiet --no-checkout "$repo" "$root$clone"
git -C "$root$clone" checkout --quiet --detach "$head"
echo "chroot-tests: running bash $script on $head in $root"

run_start=$SECONDS
status=0
chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c 'cd "$1" && bash "$2"' chroot-tests "$clone" "$script" || status=$?

echo "chroot-tests: bash $script exited $status after $((SECONDS - run_start))s" \
    "(${SECONDS}s in all)"
exit "$status"
