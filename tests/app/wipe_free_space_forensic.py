#!/usr/bin/python3
"""Forensic check of the wipe of free space on a small ext4 file system:

    wipe_free_space_forensic.py NIMBREL DEMO WORK

A 32 MiB ext4 image of 1 KiB blocks is mounted by loop device. A demo machine is made in it; a
file holding a distinctive pattern, and a folder holding a file whose name is a distinctive
string, are written, flushed and removed with a plain `rm -r`. Then the real program wipes the
free space of the machine's drive at the High level (7 passes), with HOME and the XDG folders in
the image. After the unmount the whole raw image is scanned: neither the pattern nor the name may
be anywhere in it (free blocks, directory blocks, inode slots, journal); and every file that was
there before is byte for byte what it was, but for the program's own diagnostic log, to which the
run adds its lines; nothing new is left but what any start of the program makes.

Needs root (losetup, mount): skipped with status 77, saying why, where it cannot have them. The
loop device is detached and the image unmounted on every way out.
"""

import hashlib
import os
import secrets
import shutil
import signal
import subprocess
import sys

NIMBREL, DEMO, WORK = sys.argv[1:4]
SKIP = 77


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


def run(*args, **kw):
    return subprocess.run(list(args), check=True, capture_output=True, text=True, **kw)


def digests(root):
    """Every regular file under root, by its path from root, with the sha256 of its bytes."""
    out = {}
    for folder, dirs, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                out[os.path.relpath(path, root)] = hashlib.sha256(f.read()).hexdigest()
    return out


def main():
    if os.geteuid() != 0:
        skip("needs root to attach a loop device and mount an ext4 image")
    for tool in ("mkfs.ext4", "losetup", "mount", "umount"):
        if shutil.which(tool) is None:
            skip(tool + " is not installed")
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    image = os.path.join(WORK, "ext4.img")
    mnt = os.path.join(WORK, "mnt")
    os.makedirs(mnt)
    with open(image, "wb") as f:
        f.truncate(32 << 20)
    run("mkfs.ext4", "-q", "-F", "-b", "1024", image)
    loop = None
    mounted = False

    def cleanup():
        nonlocal loop, mounted
        if mounted:
            subprocess.run(["umount", mnt], check=False)
            mounted = False
        if loop:
            subprocess.run(["losetup", "-d", loop], check=False)
            loop = None

    signal.signal(signal.SIGTERM, lambda *_: (cleanup(), sys.exit(1)))
    try:
        try:
            loop = run("losetup", "-f", "--show", image).stdout.strip()
            run("mount", "-t", "ext4", loop, mnt)
            mounted = True
        except subprocess.CalledProcessError as e:
            skip("the image cannot be mounted by loop device here: " + (e.stderr or "").strip())

        demo = os.path.join(mnt, "demo")
        run(DEMO, demo)
        machine = os.path.join(demo, "machine")
        drive = os.path.join(machine, "drive_c")
        home = os.path.join(demo, "home")

        # What stays: files with spaces in their names beside the demo machine's own.
        kept = os.path.join(mnt, "kept files")
        os.makedirs(kept)
        for i in range(5):
            with open(os.path.join(kept, "a kept file %d.txt" % i), "wb") as f:
                f.write(os.urandom(3000 + 7000 * i))

        # What goes: a pattern that cannot be there by chance, and a name that cannot either.
        pattern = ("FORENSIC-PATTERN-" + secrets.token_hex(16)).encode()
        name = "forensicname" + secrets.token_hex(12)
        with open(os.path.join(drive, "secret document.bin"), "wb") as f:
            f.write(pattern * ((256 << 10) // len(pattern)))
            f.flush()
            os.fsync(f.fileno())
        gone = os.path.join(drive, "old folder")
        os.makedirs(gone)
        with open(os.path.join(gone, name), "wb") as f:
            f.write(b"x" * 100)
            os.fsync(f.fileno())
        fd = os.open(gone, os.O_RDONLY)
        os.fsync(fd)
        os.close(fd)
        os.sync()
        # Removed as any program would: no overwrite.
        run("rm", "-r", os.path.join(drive, "secret document.bin"), gone)
        os.sync()

        # The check can fail: before the wipe both are in the image.
        with open(image, "rb") as f:
            raw = f.read()
        if pattern not in raw or name.encode() not in raw:
            print("FAIL: the deleted pattern and name are not in the image before the wipe, so "
                  "the scan proves nothing")
            return 1

        env = dict(os.environ)
        env.update(HOME=home, XDG_DATA_HOME=home + "/.local/share",
                   XDG_CONFIG_HOME=home + "/.config", XDG_CACHE_HOME=home + "/.cache",
                   XDG_STATE_HOME=home + "/.local/state", XDG_RUNTIME_DIR=os.path.join(WORK, "runtime"))
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        before = digests(mnt)
        reserve = "/sys/fs/ext4/%s/reserved_clusters" % os.path.basename(loop)
        reserved = open(reserve).read().strip() if os.path.exists(reserve) else None
        # The demo machine's stored level is High: seven passes.
        wipe = subprocess.run([NIMBREL, "--wipe-free-space", "--yes", "--quiet",
                                   "--machine", machine], env=env, capture_output=True, text=True,
                                  timeout=600)
        print(wipe.stdout, end="")
        print(wipe.stderr, end="", file=sys.stderr)
        failures = []
        if wipe.returncode != 0:
            failures.append("the wipe ended with status %d" % wipe.returncode)
        if "Wipe Free Space\t" not in wipe.stdout:
            failures.append("no summary row")

        for log in (os.path.join(folder, f) for folder, _, files in os.walk(demo) for f in files
                    if f == "error.log"):
            with open(log, errors="replace") as f:
                for line in f:
                    if "Directory fill" in line:
                        print("log: " + line.strip())
        if reserved is not None and open(reserve).read().strip() != reserved:
            failures.append("the reserved clusters were not given back (%s before, %s after)"
                            % (reserved, open(reserve).read().strip()))
        after = digests(mnt)
        for path, digest in sorted(before.items()):
            if path not in after:
                failures.append("removed: " + path)
            elif after[path] != digest and not path.endswith("error.log"):
                failures.append("changed: " + path)
        # Nothing new either, but what any start of the program makes: its run lock, its error
        # log and the shipped plugins installed in the home.
        own = ("demo/machine/.run.lock", "demo/home/.local/share/nimbrel/plugins/")
        for path in sorted(set(after) - set(before)):
            if not path.endswith("error.log") and not path.startswith(own):
                failures.append("left behind: " + path)
        if os.path.exists(os.path.join(drive, ".nimbrel-free-space-wipe")):
            failures.append("the wipe's folder is still there")

        cleanup()
        with open(image, "rb") as f:
            raw = f.read()
        for what, needle in (("pattern", pattern), ("name", name.encode())):
            count = raw.count(needle)
            if count:
                at = raw.find(needle)
                failures.append("the deleted file's %s is still in the raw image %d time(s), first "
                                "at byte %d (block %d)" % (what, count, at, at // 1024))
        for failure in failures:
            print("FAIL: " + failure)
        if not failures:
            print("PASS: neither the deleted pattern nor the deleted name is in the raw image; "
                  "%d files kept byte for byte" % len(before))
        return 1 if failures else 0
    finally:
        cleanup()


if __name__ == "__main__":
    sys.exit(main())
