#!/usr/bin/python3
"""End to end: a preview on a demo machine changes nothing, and names exactly what the cleaning
that follows it removes and reports.

    preview_e2e.py NIMBREL DEMO WORK

Every run has HOME and the XDG folders in WORK. Checked on a demo machine with every cleaning
option on (the demo's own settings):
  - the whole machine folder, the sandboxed home and the folder beside them are as before the
    preview: for each entry its kind, mode, owner, size, inode, link count, modification and change
    times, and a hash of its bytes (or where a link points); the access time is left out, reading
    being what a preview does; and inotify saw nothing in them opened for writing, made, changed
    or removed while the preview ran;
  - the task-log rows and the summary are those of the cleaning that follows, time stamps aside;
  - the files and folders it lists are what the cleaning removes, with their sizes; the Trash items
    are what leaves the Trash; the registry keys and values are what leaves the hives; the cache and
    history entries are what leaves the index.dat files, read back with msiecfexport; the list
    entries are what leaves the desktop's recently-used list;
  - the demo editor's plugin, which empties a list of values one at a time, ends and lists them;
  - with two keep lists that cannot be read, the preview shows the same "Terminated" rows as the
    cleaning and lists nothing of the traces those lists guard;
  - on a machine whose program folder is not there yet, the preview runs (its error.log is its
    own, in memory), changes nothing, and shows the rows of the cleaning that makes the folder.
"""

import ctypes
import hashlib
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

NIMBREL, DEMO, WORK = sys.argv[1:4]
KINDS = {"file", "folder", "registry key", "registry value", "cache entry", "history entry",
         "Trash item", "clipboard", "list entry"}
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, file=sys.stderr)


def sandbox(root):
    home = os.path.join(root, "home")
    env = dict(os.environ)
    env.update(HOME=home, XDG_DATA_HOME=home + "/.local/share", XDG_CONFIG_HOME=home + "/.config",
               XDG_CACHE_HOME=home + "/.cache", XDG_STATE_HOME=home + "/.local/state")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def make_demo(name):
    root = os.path.join(WORK, name)
    subprocess.run([DEMO, root], check=True, stdout=subprocess.DEVNULL)
    return root


def run(root, mode):
    result = subprocess.run([NIMBREL, mode, "--machine", os.path.join(root, "machine")],
                            env=sandbox(root), capture_output=True, timeout=300)
    out = result.stdout.decode("utf-8", "surrogateescape")
    if result.returncode != 0:
        fail(f"nimbrel {mode} exited {result.returncode}: {result.stderr!r}")
    return out


def snapshot(root):
    """Every entry below root, links not followed, as (kind, facts)."""
    entries = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            facts = (stat.S_IFMT(st.st_mode), st.st_mode, st.st_uid, st.st_gid, st.st_size,
                     st.st_ino, st.st_nlink, st.st_mtime_ns, st.st_ctime_ns)
            if stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    facts += (hashlib.sha256(f.read()).hexdigest(),)
            elif stat.S_ISLNK(st.st_mode):
                facts += (os.readlink(path),)
            entries[path] = facts
    st = os.lstat(root)
    entries[root] = (st.st_mode, st.st_mtime_ns, st.st_ctime_ns)
    return entries


class ChangeWatch:
    """inotify on every folder below root: what was opened for writing, made, changed or removed
    there while it watched."""
    MASK = (0x8 | 0x2 | 0x4 | 0x100 | 0x200 | 0x40 | 0x80 | 0x400)  # CLOSE_WRITE MODIFY ATTRIB
    # CREATE DELETE MOVED_FROM MOVED_TO DELETE_SELF

    def __init__(self, root):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.folders = {}
        for folder, _, _ in os.walk(root):
            wd = self.libc.inotify_add_watch(self.fd, folder.encode(), self.MASK)
            if wd < 0:
                raise OSError(ctypes.get_errno(), "inotify_add_watch " + folder)
            self.folders[wd] = folder

    def seen(self):
        events = []
        try:
            data = os.read(self.fd, 1 << 20)
        except BlockingIOError:
            data = b""
        at = 0
        while at + 16 <= len(data):
            wd, mask, _, length = struct.unpack_from("iIII", data, at)
            name = data[at + 16:at + 16 + length].rstrip(b"\0").decode(errors="replace")
            events.append(f"{os.path.join(self.folders.get(wd, '?'), name)} (0x{mask:x})")
            at += 16 + length
        os.close(self.fd)
        return events


def unescape(text):
    """Undoes the one-line escaping of the rows and items."""
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n in "ntr\\":
                out.append({"n": "\n", "t": "\t", "r": "\r", "\\": "\\"}[n])
                i += 2
                continue
            if n == "x":
                out.append(chr(int(text[i + 2:i + 4], 16)))
                i += 4
                continue
        out.append(c)
        i += 1
    return "".join(out)


def split_output(out):
    """The preview's items (kind, what, size) and the rows after them."""
    lines = out.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    items, i = [], 0
    while i < len(lines) and lines[i].split("\t")[0] in KINDS:
        fields = lines[i].split("\t")
        items.append((fields[0], unescape(fields[1]), int(fields[2]) if len(fields) > 2 else None))
        i += 1
    return items, lines[i:]


STAMP = re.compile(r"\w+, \d+ \w+ \d{4} @ \d\d:\d\d:\d\d \w+|Time taken: \d+:\d+:\d+")


def masked(rows):
    return [STAMP.sub("<time>", row) for row in rows]


def hive(path):
    """A REGEDIT4 hive file: its keys, and its values as key\\name."""
    keys, values, key = set(), set(), None
    if not os.path.exists(path):
        return keys, values
    with open(path, encoding="latin-1") as f:
        text = f.read().replace("\\\n  ", "")
    for line in text.split("\n"):
        if line.startswith("[") and line.endswith("]"):
            key = line[1:-1]
            keys.add(key)
        elif key and line.startswith("@="):
            values.add(key + "\\(Default)")
        elif key and line.startswith('"'):
            name, i = [], 1
            while i < len(line) and line[i] != '"':
                if line[i] == "\\" and i + 1 < len(line):
                    i += 1
                name.append(line[i])
                i += 1
            values.add(key + "\\" + "".join(name))
    return keys, values


def registry(root):
    keys, values = set(), set()
    folder = os.path.join(root, "machine", "registry")
    for name in os.listdir(folder):
        if name.endswith(".reg"):
            k, v = hive(os.path.join(folder, name))
            keys |= k
            values |= v
    return keys, values


def index_urls(path):
    """The URLs an index.dat holds, as msiecfexport lists them."""
    result = subprocess.run(["msiecfexport", "-m", "all", path], capture_output=True, text=True,
                            errors="surrogateescape")
    if result.returncode != 0:
        fail(f"msiecfexport cannot read {path}: {result.stderr}")
    return set(re.findall(r"^Location\s*:\s*(.*)$", result.stdout, re.M))


def bookmarks(root):
    path = os.path.join(root, "home", ".local", "share", "recently-used.xbel")
    if not os.path.exists(path):
        return set()
    return {b.get("href") for b in ET.parse(path).getroot().iter("bookmark")}


def profile_of(root):
    people = os.path.join(root, "machine", "drive_c", "Documents and Settings")
    return next(os.path.join(people, n) for n in os.listdir(people) if n != "All Users")


def index_files(root):
    profile = profile_of(root)
    return {
        "cache": os.path.join(profile, "Local Settings", "Temporary Internet Files", "Content.IE5",
                              "index.dat"),
        "cookies": os.path.join(profile, "Cookies", "index.dat"),
        "history": os.path.join(profile, "Local Settings", "History", "History.IE5", "index.dat"),
    }


def compare_snapshots(before, after, what):
    changed = sorted(p for p in set(before) | set(after) if before.get(p) != after.get(p))
    if changed:
        fail(f"{what} changed {len(changed)} entries, the first: " + ", ".join(changed[:8]))


def check_same_as_clean(items, preview_rows, clean_rows, before, after, reg_before, reg_after,
                        urls_before, urls_after, marks_before, marks_after, root):
    if masked(preview_rows) != masked(clean_rows):
        fail("the preview's rows are not the cleaning's:\n" +
             "\n".join(f"  preview {a!r}\n  clean   {b!r}"
                       for a, b in zip(masked(preview_rows), masked(clean_rows)) if a != b)[:3000]
             + f"\n  ({len(preview_rows)} rows against {len(clean_rows)})")
    if not clean_rows or not clean_rows[-1].startswith("Finished! Space saved: "):
        fail("no summary row")

    seen = set()
    for item in items:
        if (item[0], item[1]) in seen:
            fail(f"listed twice: {item}")
        seen.add((item[0], item[1]))

    # Files and folders: what is gone after the cleaning is what was listed, and the Trash items
    # with what lies below them and their info files.
    gone = {p for p in before if p not in after}
    listed = {what for kind, what, _ in items if kind in ("file", "folder")}
    trash = os.path.join(root, "home", ".local", "share", "Trash")
    expected = set(listed)
    for kind, what, _ in items:
        if kind == "Trash item":
            expected |= {p for p in before if p == what or p.startswith(what + "/")}
            expected.add(os.path.join(trash, "info", os.path.basename(what) + ".trashinfo"))
    if os.path.join(trash, "directorysizes") in before:
        expected.add(os.path.join(trash, "directorysizes"))
    if gone != expected:
        fail("files: gone but not listed: " + repr(sorted(gone - expected)) +
             "; listed but not gone: " + repr(sorted(expected - gone)))
    for kind, what, size in items:
        if kind in ("file", "Trash item") and what in before and stat.S_ISREG(before[what][0]):
            if size != before[what][4]:
                fail(f"{what} is listed with {size} bytes, not {before[what][4]}")
        elif kind == "folder" and size is not None:
            fail(f"a folder with a size: {what}")

    # The registry: every key and value that left the hives is listed, as a key (what lay in a
    # listed key went with it) or as a value; what is listed and still there after the cleaning
    # is only what the cleaning writes back: the typed-URL key holding the kept addresses.
    keys_gone = reg_before[0] - reg_after[0]
    values_gone = reg_before[1] - reg_after[1]
    listed_keys = {what for kind, what, _ in items if kind == "registry key"}
    listed_values = {what for kind, what, _ in items if kind == "registry value"}
    if keys_gone != listed_keys - reg_after[0]:
        fail(f"registry keys: gone {sorted(keys_gone)}, listed {sorted(listed_keys)}")
    in_listed_key = {v for v in values_gone if any(v.startswith(k + "\\") for k in listed_keys)}
    if values_gone - in_listed_key - listed_values:
        fail(f"registry values gone, not listed: {sorted(values_gone - in_listed_key - listed_values)}")
    if listed_values - values_gone - reg_after[1]:
        fail(f"registry values listed, never there: {sorted(listed_values - values_gone - reg_after[1])}")
    written_back = (listed_keys & reg_after[0]) | (listed_values & reg_after[1])
    if written_back != {"HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\TypedURLs"}:
        fail(f"listed, yet there after the cleaning: {sorted(written_back)}")

    # Cache and history entries, read back by an independent reader.
    if urls_before is not None:
        cache_gone = ((urls_before["cache"] | urls_before["cookies"]) -
                      (urls_after["cache"] | urls_after["cookies"]))
        listed_cache = {what for kind, what, _ in items if kind == "cache entry"}
        if cache_gone != listed_cache:
            fail(f"cache entries: gone {sorted(cache_gone)}, listed {sorted(listed_cache)}")
        history_gone = urls_before["history"] - urls_after["history"]
        listed_history = {what for kind, what, _ in items if kind == "history entry"}
        # The history's own records name a URL as "Visited: user@URL".
        plain = {re.sub(r"^:?\d*:?\s*Visited: [^@]*@", "", u) for u in history_gone}
        if not listed_history or plain != listed_history:
            fail(f"history entries: gone {sorted(plain)}, listed {sorted(listed_history)}")

    listed_marks = {what for kind, what, _ in items if kind == "list entry"}
    if marks_before - marks_after != listed_marks or not listed_marks:
        fail(f"list entries: gone {sorted(marks_before - marks_after)}, listed {sorted(listed_marks)}")


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    have_reader = shutil.which("msiecfexport") is not None
    if not have_reader:
        print("msiecfexport is not installed: cache and history entries are not read back")

    # A preview changes nothing, and says what the cleaning then does.
    root = make_demo("demo")
    before = snapshot(WORK)
    watch = ChangeWatch(WORK)
    out = run(root, "--preview")
    changes = watch.seen()
    if changes:
        fail(f"the preview wrote, made or removed {len(changes)} things: {changes[:8]}")
    compare_snapshots(before, snapshot(WORK), "the preview")
    items, rows = split_output(out)
    plugin_values = [w for k, w, _ in items
                     if k == "registry value" and "\\Demo Editor\\Recent\\" in w]
    if sorted(plugin_values) != ["HKEY_CURRENT_USER\\Software\\Demo Editor\\Recent\\File1",
                                 "HKEY_CURRENT_USER\\Software\\Demo Editor\\Recent\\File2"]:
        fail(f"the plugin's value list: {plugin_values}")
    for kind in KINDS - {"clipboard"}: # the headless mode has no desktop clipboard
        if not any(k == kind for k, _, _ in items):
            fail(f"no {kind} listed")

    reg_before = registry(root)
    urls_before = {k: index_urls(p) for k, p in index_files(root).items()} if have_reader else None
    marks_before = bookmarks(root)
    clean = run(root, "--clean")
    after = snapshot(WORK)
    urls_after = {k: index_urls(p) for k, p in index_files(root).items()} if have_reader else None
    clean_items, clean_rows = split_output(clean)
    if clean_items:
        fail(f"the cleaning printed items: {clean_items[:3]}")
    check_same_as_clean(items, rows, clean_rows, before, after, reg_before, registry(root),
                        urls_before, urls_after, marks_before, bookmarks(root), root)

    # Keep lists that cannot be read: the same refusals as the cleaning's, and nothing listed of
    # what they guard.
    root = make_demo("unreadable")
    program = os.path.join(root, "machine", "drive_c", "Program Files", "Nimbrel")
    for keep in ("SafeURLs.dat", "SafeCookie.dat"):
        os.remove(os.path.join(program, keep))
        os.mkdir(os.path.join(program, keep))
    before = snapshot(WORK)
    out = run(root, "--preview")
    compare_snapshots(before, snapshot(WORK), "the preview with unreadable keep lists")
    items, rows = split_output(out)
    for row in ("Internet Typed URLs \tTerminated", "Internet Cookies \tTerminated"):
        if row not in rows:
            fail(f"no row {row!r} in {rows}")
    cookies = os.path.join(profile_of(root), "Cookies") + "/"
    for kind, what, _ in items:
        if "TypedURLs" in what or what.startswith("Cookie:") or what.startswith(cookies):
            fail(f"listed although its keep list cannot be read: {kind} {what}")
    clean_items, clean_rows = split_output(run(root, "--clean"))
    if masked(rows) != masked(clean_rows):
        fail("with unreadable keep lists, the preview's rows are not the cleaning's")

    # A machine whose program folder is not there yet (as a Wine prefix never cleaned): the
    # cleaning would make it first, so the preview runs as on a machine that has it, and still
    # nothing is made, written or removed.
    root = make_demo("no-program-folder")
    shutil.rmtree(os.path.join(root, "machine", "drive_c", "Program Files", "Nimbrel"))
    before = snapshot(WORK)
    watch = ChangeWatch(WORK)
    out = run(root, "--preview")
    changes = watch.seen()
    if changes:
        fail(f"the preview without a program folder wrote, made or removed: {changes[:8]}")
    compare_snapshots(before, snapshot(WORK), "the preview without a program folder")
    items, rows = split_output(out)
    if not items or not rows or not rows[-1].startswith("Finished! Space saved: "):
        fail(f"the preview without a program folder listed nothing or no summary: {rows[-3:]}")
    clean_items, clean_rows = split_output(run(root, "--clean"))
    if masked(rows) != masked(clean_rows):
        fail("without a program folder, the preview's rows are not the cleaning's:\n" +
             "\n".join(f"  preview {a!r}\n  clean   {b!r}"
                       for a, b in zip(masked(rows), masked(clean_rows)) if a != b)[:3000])

    # No machine there yet: a cleaning would make one, so a preview says so and makes nothing.
    missing = os.path.join(WORK, "no-machine")
    os.makedirs(os.path.join(missing, "home"))
    result = subprocess.run([NIMBREL, "--preview", "--machine", os.path.join(missing, "machine")],
                            env=sandbox(missing), capture_output=True, text=True, timeout=60)
    if (result.returncode != 1 or result.stdout or "no machine" not in result.stderr
            or os.listdir(missing) != ["home"] or os.listdir(os.path.join(missing, "home"))):
        fail(f"a preview without a machine: {result.returncode} {result.stdout!r} "
             f"{result.stderr!r} {os.listdir(missing)}")
    result = subprocess.run([NIMBREL, "--preview", "--clean"], capture_output=True, text=True)
    if result.returncode != 2 or "cannot go together" not in result.stderr:
        fail(f"--preview with --clean: {result.returncode} {result.stderr!r}")

    if failures:
        print(f"{len(failures)} checks failed", file=sys.stderr)
        return 1
    print("preview: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
