"""What the tests on real Wine prefixes share: a sandbox (HOME, TMPDIR, the XDG folders and the
prefix all inside the test's work folder), Wine and the program run in it, and looks at files."""

import hashlib
import os
import shutil
import stat
import subprocess
import sys

SKIP = 77


class Sandbox:
    # The user's own plugin folder in the home, which a run fills with the plugins that come with
    # the program: the one place there the program writes.
    OWN_PLUGINS = ".local/share/nimbrel/plugins"

    def __init__(self, work):
        for tool in ("wine", "wineboot", "wineserver", "msiecfexport"):
            if shutil.which(tool) is None:
                print(f"SKIP: {tool} is not installed (the set-up installs Debian's wine, wine64 "
                      "and libmsiecf-utils)")
                sys.exit(SKIP)
        self.work = work
        self.failures = []
        shutil.rmtree(work, ignore_errors=True)
        self.home = os.path.join(work, "home")
        self.outside = os.path.join(work, "outside")
        for folder in (self.home, os.path.join(work, "tmp"), os.path.join(work, "run"),
                       self.outside):
            os.makedirs(folder, mode=0o700)
        for sub in (".local/share", ".config", ".cache", ".local/state", self.OWN_PLUGINS):
            os.makedirs(os.path.join(self.home, sub))
        self.env = dict(os.environ)
        self.env.update(HOME=self.home, XDG_DATA_HOME=self.home + "/.local/share",
                        XDG_CONFIG_HOME=self.home + "/.config",
                        XDG_CACHE_HOME=self.home + "/.cache",
                        XDG_STATE_HOME=self.home + "/.local/state",
                        XDG_RUNTIME_DIR=os.path.join(work, "run"),
                        TMPDIR=os.path.join(work, "tmp"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8")
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        self.prefix = None

    def use(self, prefix):
        """Wine's commands act on this prefix from now on."""
        self.prefix = prefix
        self.env["WINEPREFIX"] = prefix

    def fail(self, message):
        self.failures.append(message)
        print("FAIL: " + message, file=sys.stderr)

    def run(self, args, check=True, **kwargs):
        result = subprocess.run(args, env=self.env, capture_output=True, text=True,
                                errors="replace", timeout=300, **kwargs)
        if check and result.returncode != 0:
            sys.exit(f"{' '.join(args)} failed ({result.returncode}): {result.stderr}")
        return result

    def wine(self, *args, check=True):
        return self.run(["wine", *args], check=check)

    def end_wine(self):
        self.run(["wineserver", "-w"], check=False)

    def make_prefix(self, name):
        """A new prefix, as a user makes one; its user's profile folder."""
        self.use(os.path.join(self.work, name))
        self.run(["wineboot", "-i"])
        self.end_wine()
        return self.profile()

    def copy_prefix(self, source, name):
        """A copy of a prefix Wine has ended in, to spoil without spoiling the others."""
        target = os.path.join(self.work, name)
        shutil.copytree(source, target, symlinks=True)
        self.use(target)
        return target

    def profile(self):
        users = os.path.join(self.prefix, "drive_c", "users")
        user = next(name for name in os.listdir(users) if name != "Public")
        return os.path.join(users, user)

    def reg_add(self, key, name, data, kind="REG_SZ"):
        self.wine("reg", "add", key, "/v", name, "/t", kind, "/d", data, "/f")

    def reg_query(self, key, name=None):
        args = ["reg", "query", key] + (["/v", name] if name is not None else [])
        result = self.wine(*args, check=False)
        return result.returncode, result.stdout

    def finish(self, success):
        if self.failures:
            print(f"{len(self.failures)} check(s) failed", file=sys.stderr)
            sys.exit(1)
        print(success)


def snapshot(root, leave_out=None):
    """Every entry below root but those below leave_out: kind, mode, size, times, link count, and
    bytes or link target."""
    seen = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            if leave_out and os.path.relpath(path, root).startswith(leave_out):
                continue
            st = os.lstat(path)
            what = (stat.S_IFMT(st.st_mode), st.st_mode, st.st_size, st.st_mtime_ns,
                    st.st_ctime_ns, st.st_nlink, st.st_ino)
            if stat.S_ISLNK(st.st_mode):
                what += (os.readlink(path),)
            elif stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    what += (hashlib.sha256(f.read()).hexdigest(),)
            seen[os.path.relpath(path, root)] = what
    return seen


def changes(before, after):
    """The entries that differ between two snapshots, the first few."""
    return sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))[:10]


def plant(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
