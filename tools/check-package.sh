#!/usr/bin/env bash
# Builds the Debian package from a build folder, installs it with apt in a fresh Debian 12 root,
# and runs the installed program there: `nimbrel --help`, and `nimbrel --clean` on a demo machine
# made inside the root by the built nimbrel-demo, with HOME and the XDG folders in the demo's
# sandboxed home. Its rows must be those the build folder's own program writes on a demo machine
# of its own. Needs root (mount, chroot) and the network (debootstrap, the package's dependencies).
#
#   bash tools/check-package.sh [BUILD]          (BUILD: default build/, already built)
#
# The bare root is made once with debootstrap in $NIMBREL_PACKAGE_ROOT (default
# /var/tmp/nimbrel-package-root, about 200 MB) and never changed: each run works in an overlay of
# it (a copy where overlays cannot be mounted) that is thrown away after, so every run starts from
# a root that has never seen the package. Downloaded packages are kept in
# /var/tmp/nimbrel-package-apt for the next run. Remove both to get the space back.
#
# Exit status: 0 when every check passed, 77 when the check cannot run here (it says why), any
# other when a check failed.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$repo/build}")
base=$(realpath -m "${NIMBREL_PACKAGE_ROOT:-/var/tmp/nimbrel-package-root}")
apt_cache=/var/tmp/nimbrel-package-apt
suite=bookworm
mirror=http://deb.debian.org/debian
ready_mark=.nimbrel-root-ready # written once debootstrap has finished, so a broken root is not reused

say() { echo "check-package: $*"; }
skip() {
    say "skipped: $*"
    exit 77
}
fail() {
    say "FAILED: $*" >&2
    exit 1
}

((EUID == 0)) || skip "needs root (debootstrap, mount and chroot)"
for tool in cpack dpkg-deb dpkg-shlibdeps debootstrap chroot mount; do
    command -v "$tool" >/dev/null ||
        skip "no $tool here (tools/setup.sh installs dpkg-dev and debootstrap)"
done
[[ -x $build/nimbrel && -x $build/nimbrel-demo && -f $build/CPackConfig.cmake ]] ||
    fail "$build holds no built nimbrel and nimbrel-demo (cmake --build $build first)"
if [[ ! -f $base/$ready_mark ]] || ! [[ -d $apt_cache ]]; then
    # Whether the archive answers, before minutes of debootstrap or apt find out.
    timeout 15 bash -c "exec 3<>/dev/tcp/deb.debian.org/80" 2>/dev/null ||
        skip "the Debian archive (deb.debian.org) cannot be reached: no network"
fi
SECONDS=0

say "building the package (cpack -G DEB)"
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B "$build/package" >"$build/cpack.log" 2>&1) ||
    { cat "$build/cpack.log" >&2; fail "cpack -G DEB"; }
debs=("$build"/package/nimbrel_*.deb)
[[ -f ${debs[0]} && ${#debs[@]} == 1 ]] || fail "cpack made no single nimbrel_*.deb in $build/package"
deb=${debs[0]}
say "made $(basename "$deb") ($(du -k "$deb" | cut -f1) kB)"

# The control fields: the name, a maintainer, and dependencies read off the program's libraries.
[[ $(dpkg-deb -f "$deb" Package) == nimbrel ]] || fail "the package is not named nimbrel"
[[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "the package names no maintainer"
depends=$(dpkg-deb -f "$deb" Depends)
depended=$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends") # the names alone, one a line
for lib in libqt6core6 libqt6widgets6 libxcb1 libxcb-xinput0 libstdc++6 qt6-qpa-plugins; do
    grep -qxF "$lib" <<<"$depended" || fail "Depends lacks $lib: $depends"
done
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/nimbrel ./usr/share/applications/nimbrel.desktop \
    ./usr/share/icons/hicolor/16x16/apps/nimbrel.png ./usr/share/icons/hicolor/32x32/apps/nimbrel.png \
    ./usr/share/icons/hicolor/48x48/apps/nimbrel.png ./usr/share/icons/hicolor/256x256/apps/nimbrel.png \
    ./usr/share/doc/nimbrel/help/nimbrel-help.htm; do
    grep -qxF "$file" <<<"$contents" || fail "the package has no $file"
done

if [[ ! -f $base/$ready_mark ]]; then
    if [[ -e $base ]] && [[ -n $(ls -A "$base") ]]; then
        # Probably an interrupted debootstrap; removing a folder someone named is not ours to do.
        fail "$base exists but is not a finished root; remove it and run again"
    fi
    say "debootstrap $suite into $base (once; later runs reuse it)"
    mkdir -p "$base"
    debootstrap --variant=minbase "$suite" "$base" "$mirror" >"$build/debootstrap.log" 2>&1 ||
        { tail -20 "$build/debootstrap.log" >&2; fail "debootstrap"; }
    cat >"$base/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb http://deb.debian.org/debian-security $suite-security main
EOF
    # Packages installed in the root must not start services on the host.
    printf '#!/bin/sh\nexit 101\n' >"$base/usr/sbin/policy-rc.d"
    chmod 755 "$base/usr/sbin/policy-rc.d"
    touch "$base/$ready_mark"
fi

scratch=$(mktemp -d /var/tmp/nimbrel-package-check.XXXXXX)
root=$scratch/root
mounted=()
cleanup() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" ||
            echo "check-package: could not unmount ${mounted[i]}" >&2
    done
    mounted=()
    rm -rf --one-file-system "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

mkdir -p "$root" "$scratch/upper" "$scratch/work"
if mount -t overlay overlay -o "lowerdir=$base,upperdir=$scratch/upper,workdir=$scratch/work" \
    "$root" 2>/dev/null; then
    mounted+=("$root")
else
    say "no overlay here: copying the root"
    cp -a "$base/." "$root/"
fi
mount_in_root() { # TARGET MOUNT-ARGUMENTS...
    mkdir -p "$root$1"
    mount "${@:2}" "$root$1"
    mounted+=("$root$1")
}
mount_in_root /proc -t proc proc
mount_in_root /dev --bind /dev
mount_in_root /dev/pts --bind /dev/pts
mkdir -p "$apt_cache/partial"
mount_in_root /var/cache/apt/archives --bind "$apt_cache"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

in_root() { # COMMAND...: run in the root with a clean environment
    chroot "$root" /usr/bin/env -i LANG=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

say "installing it with apt in a fresh Debian 12 root"
mkdir -p "$root/check"
cp "$deb" "$root/check/"
{
    in_root apt-get update -qq &&
        in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            "/check/$(basename "$deb")"
} >"$build/package-install.log" 2>&1 || { tail -30 "$build/package-install.log" >&2; fail "apt-get install"; }
in_root dpkg-query -W -f='${Status}\n' nimbrel | grep -qx "install ok installed" ||
    fail "dpkg does not list nimbrel as installed"
if in_root ldd /usr/bin/nimbrel | grep "not found"; then
    fail "the installed program lacks libraries its dependencies should have brought"
fi

# Inside the root, a demo machine and its sandboxed home, made by the built generator (it links no
# Qt, only the C++ runtime the bare root has), and nothing of the host's home.
cp "$build/nimbrel-demo" "$root/check/"
in_root /check/nimbrel-demo /check/demo >/dev/null || fail "nimbrel-demo in the root"
home=/check/demo/home
sandboxed=(HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config
    XDG_CACHE_HOME=$home/.cache XDG_STATE_HOME=$home/.local/state XDG_RUNTIME_DIR=/check/runtime)
mkdir -p -m 700 "$root/check/runtime"

say "running nimbrel --help"
help=$(in_root "${sandboxed[@]}" nimbrel --help) || fail "nimbrel --help exited $?"
grep -q -- "--clean" <<<"$help" || fail "nimbrel --help does not show the command line: $help"

say "running nimbrel --clean --machine /check/demo/machine"
status=0
in_root "${sandboxed[@]}" nimbrel --clean --machine /check/demo/machine \
    >"$scratch/installed.rows" 2>"$scratch/installed.err" || status=$?
((status == 0)) || { cat "$scratch/installed.err" >&2; fail "nimbrel --clean exited $status"; }
grep -q $'^Windows Temporary Files Cleared\t' "$scratch/installed.rows" &&
    grep -q '^Finished! .*; Files deleted: [1-9]' "$scratch/installed.rows" ||
    fail "no temporary files cleared, or no file deleted, in: $(cat "$scratch/installed.rows")"

# The same run by the build folder's program on a demo machine of the host: the same rows, but
# for where the machine lies, when each was written and how long the run took.
host=$scratch/host
"$build/nimbrel-demo" "$host/demo" >/dev/null
mkdir -p -m 700 "$host/runtime"
(
    export HOME=$host/demo/home XDG_RUNTIME_DIR=$host/runtime
    export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config
    export XDG_CACHE_HOME=$HOME/.cache XDG_STATE_HOME=$HOME/.local/state
    "$build/nimbrel" --clean --machine "$host/demo/machine" >"$scratch/built.rows" 2>/dev/null
) || fail "the build folder's nimbrel --clean failed"
untimed() { cut -f1 | sed 's/; Time taken: .*//'; }
sed "s|$host/demo|/check/demo|g" "$scratch/built.rows" | untimed >"$scratch/built-here.rows"
untimed <"$scratch/installed.rows" >"$scratch/installed-untimed.rows"
diff -u "$scratch/built-here.rows" "$scratch/installed-untimed.rows" ||
    fail "the installed program's rows differ from the build folder's (above)"

say "passed: $(wc -l <"$scratch/installed.rows") rows, as the build folder's program writes them," \
    "after ${SECONDS}s"
