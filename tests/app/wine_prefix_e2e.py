#!/usr/bin/python3
"""End to end on a real Wine prefix: Wine plants the traces, Nimbrel cleans them, Wine reads back.

    wine_prefix_e2e.py NIMBREL DEMO WORK

Exits 77 (a skip, saying why) where Wine is not installed. Everything runs with HOME, TMPDIR, the
XDG folders and the prefix in WORK. Checked:
  - a new prefix (wineboot -i) with RunMRU, TypedURLs and RecentDocs set through Wine itself
    (wine reg), a recent document, temporary files and Internet Explorer's cache, cookies and
    history (the demo generator's planting step, in Wine's own index.dat form);
  - while a Wine program runs in the prefix, a cleaning is refused with exit status 4 and one line
    on standard error, and nothing in the prefix changes (nor by a preview, which runs); the
    window, on a desktop of its own, refuses a run asked for with its hot key in a message box
    and cleans nothing (wine_window_x11.sh);
  - once Wine has ended, the cleaning runs; wine reg query shows the lists cleared and an unrelated
    key as before, byte for byte; msiecfexport (given copies with the signature swapped, as it
    does not know Wine's) lists no entry left; the temporary folder and the recent document are
    gone;
  - the user's real home, which the prefix's Documents and Desktop links lead to, and what
    dosdevices leads to, are untouched, and so are .update-timestamp and dosdevices itself;
  - Wine still starts a program in the prefix afterwards, without updating the prefix again.
"""

import hashlib
import os
import shutil
import stat
import subprocess
import sys
import time

NIMBREL, DEMO, WORK = sys.argv[1:4]
SKIP = 77
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, file=sys.stderr)


for tool in ("wine", "wineboot", "wineserver", "msiecfexport"):
    if shutil.which(tool) is None:
        print(f"SKIP: {tool} is not installed (the set-up installs Debian's wine, wine64 and "
              "libmsiecf-utils)")
        sys.exit(SKIP)

shutil.rmtree(WORK, ignore_errors=True)
HOME = os.path.join(WORK, "home")
PREFIX = os.path.join(WORK, "prefix")
OUTSIDE = os.path.join(WORK, "outside")
for folder in (HOME, os.path.join(WORK, "tmp"), os.path.join(WORK, "run"), OUTSIDE):
    os.makedirs(folder, mode=0o700)
for sub in (".local/share", ".config", ".cache", ".local/state"):
    os.makedirs(os.path.join(HOME, sub))
# The user's own plugin folder, which the program fills with the plugins it comes with: its only
# place in the home, left out when the home is compared below.
OWN_PLUGINS = ".local/share/nimbrel/plugins"
os.makedirs(os.path.join(HOME, OWN_PLUGINS))

ENV = dict(os.environ)
ENV.update(HOME=HOME, XDG_DATA_HOME=HOME + "/.local/share", XDG_CONFIG_HOME=HOME + "/.config",
           XDG_CACHE_HOME=HOME + "/.cache", XDG_STATE_HOME=HOME + "/.local/state",
           XDG_RUNTIME_DIR=os.path.join(WORK, "run"), TMPDIR=os.path.join(WORK, "tmp"),
           WINEPREFIX=PREFIX, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
           LC_ALL="C.UTF-8")
for name in ("DISPLAY", "WAYLAND_DISPLAY"):
    ENV.pop(name, None)


def run(args, check=True, **kwargs):
    result = subprocess.run(args, env=ENV, capture_output=True, text=True, errors="replace",
                            timeout=300, **kwargs)
    if check and result.returncode != 0:
        sys.exit(f"{' '.join(args)} failed ({result.returncode}): {result.stderr}")
    return result


def wine(*args, check=True):
    return run(["wine", *args], check=check)


def end_wine():
    run(["wineserver", "-w"], check=False)


def snapshot(root, leave_out=None):
    """Every entry below root: kind, mode, size, times, link count, and bytes or link target."""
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


def reg_query(key):
    result = wine("reg", "query", key, check=False)
    return result.returncode, result.stdout


WINE_SIGNATURE = b"WINE URLCache Ver 0.2012001\0"
STORES = ("AppData/Local/Microsoft/Windows/INetCache/Content.IE5/index.dat",
          "AppData/Local/Microsoft/Windows/INetCookies/index.dat",
          "AppData/Local/Microsoft/Windows/History/History.IE5/index.dat")


def store_urls(path):
    """The entries msiecfexport lists, given a copy under the 5.2 signature it knows."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    data[:28] = b"Client UrlCache MMF Ver 5.2\0"
    copy = os.path.join(WORK, "swapped.dat")
    with open(copy, "wb") as f:
        f.write(data)
    listing = run(["msiecfexport", copy], check=False).stdout
    return [line.strip() for line in listing.splitlines() if line.strip().startswith("Location")]


# A new prefix, as a user makes one.
run(["wineboot", "-i"])
end_wine()
user = next(name for name in os.listdir(os.path.join(PREFIX, "drive_c", "users"))
            if name != "Public")
profile = os.path.join(PREFIX, "drive_c", "users", user)
documents = os.path.join(profile, "Documents")
if not os.path.islink(documents) or os.path.realpath(documents) != os.path.realpath(HOME):
    sys.exit("wineboot did not link the prefix's Documents to the home folder; cannot check")

# Traces, planted through Wine itself.
EXPLORER = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer"
REG = [
    (EXPLORER + r"\RunMRU", "a", "REG_SZ", r"regedit\1"),
    (EXPLORER + r"\RunMRU", "b", "REG_SZ", r"notepad C:\users\secret.txt\1"),
    (EXPLORER + r"\RunMRU", "MRUList", "REG_SZ", "ba"),
    (r"HKCU\Software\Microsoft\Internet Explorer\TypedURLs", "url1", "REG_SZ",
     "http://bank.example/"),
    (r"HKCU\Software\Microsoft\Internet Explorer\TypedURLs", "url2", "REG_SZ",
     "http://news.example/"),
    (EXPLORER + r"\RecentDocs", "0", "REG_BINARY", "620061006e006b000000"),
    (EXPLORER + r"\RecentDocs", "MRUListEx", "REG_BINARY", "00000000ffffffff"),
    (r"HKCU\Software\Unrelated Program", "Kept", "REG_SZ", "stays \u4e2d as it is"),
    (r"HKCU\Software\Unrelated Program", "Count", "REG_DWORD", "42"),
    # The options of this run: the traces above on; the Trash and the clipboard, which are the
    # host's, off.
]
OPTIONS = {"RunHistory": "1", "NetTypedUrls": "1", "RecentDocs": "1", "TempFiles": "1",
           "IETempFiles": "1", "NetCookies": "1", "NetHistory": "1", "NetVisitedUrls": "1",
           "IndexDatFiles": "1", "RecBin": "0", "Clipboard": "0", "NoOverWrites": " 1"}
for name, value in OPTIONS.items():
    REG.append((r"HKCU\Software\Nimbrel\EraseSettings", name, "REG_SZ", value))
# The window's hot key runs a cleaning, and leaves the window where it is.
for name, value in {"Hide": "0", "PerformCleaning": "1", "MinimizeWindows": "0", "Logoff": "0",
                    "Shutdown": "0"}.items():
    REG.append((r"HKCU\Software\Nimbrel\HotKeyActions", name, "REG_SZ", value))
# The unrelated key through wine reg add (its text is not ANSI), the rest imported at once
# through wine reg import.
for key, name, kind, data in REG:
    if "Unrelated" in key:
        wine("reg", "add", key, "/v", name, "/t", kind, "/d", data, "/f")
HIVES = {"HKCU": "HKEY_CURRENT_USER"}


def regedit_value(kind, data):
    if kind == "REG_SZ":
        return '"' + data.replace("\\", "\\\\").replace('"', '\\"') + '"'
    if kind == "REG_DWORD":
        return "dword:%08x" % int(data)
    return "hex:" + ",".join(data[i:i + 2] for i in range(0, len(data), 2))


lines = ["REGEDIT4", ""]
for key, name, kind, data in (entry for entry in REG if "Unrelated" not in entry[0]):
    root, _, path = key.partition("\\")
    lines += [f"[{HIVES[root]}\\{path}]", f'"{name}"={regedit_value(kind, data)}', ""]
traces = os.path.join(WORK, "traces.reg")
with open(traces, "w", encoding="utf-8") as f:
    f.write("\r\n".join(lines) + "\r\n")
wine("reg", "import", traces)
end_wine()

# The demo generator's planting step: Internet Explorer's stores, the temporary folder, a recent
# document; then what the run must not reach: the real home behind the prefix's links.
planted = run([DEMO, "--wine-prefix", PREFIX])
print(planted.stdout, end="")
with open(os.path.join(HOME, "thesis.odt"), "w") as f:
    f.write("the user's own document, reached through the prefix's Documents link\n")
with open(os.path.join(OUTSIDE, "keep.txt"), "w") as f:
    f.write("outside the prefix\n")
temp = os.path.join(profile, "Temp")
os.symlink(HOME, os.path.join(temp, "home-link"))
os.symlink(os.path.join(PREFIX, "dosdevices", "z:"), os.path.join(temp, "root-link"))
os.symlink(OUTSIDE, os.path.join(temp, "outside-link"))
if not os.listdir(temp):
    sys.exit("nothing was planted in the temporary folder")

# What the run is to remove is there to begin with, as Wine and msiecfexport see it.
for key in (EXPLORER + r"\RunMRU", r"HKCU\Software\Microsoft\Internet Explorer\TypedURLs",
            EXPLORER + r"\RecentDocs"):
    if not any(line.startswith("    ") for line in reg_query(key)[1].splitlines()):
        sys.exit(f"planting failed: {key} holds no value for Wine")
for store in STORES:
    if not store_urls(os.path.join(profile, store)):
        sys.exit(f"planting failed: {store} lists no entry")
unrelated_before = reg_query(r"HKCU\Software\Unrelated Program")
home_before = snapshot(HOME, OWN_PLUGINS)
outside_before = snapshot(OUTSIDE)
stamp = os.path.join(PREFIX, ".update-timestamp")
stamp_before = (open(stamp).read(), os.lstat(stamp).st_mtime_ns)

# With a Wine program running in the prefix, the cleaning is refused and nothing changes.
program = subprocess.Popen(["wine", "cmd", "/c", "echo started& pause"], env=ENV,
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
started = program.stdout.readline()
if "started" not in started:
    fail(f"the Wine program did not start: {started!r}")
prefix_before = snapshot(PREFIX)
refused = run([NIMBREL, "--clean", "--machine", PREFIX], check=False)
if refused.returncode != 4:
    fail(f"a cleaning while Wine runs ended with {refused.returncode}, not 4: {refused.stdout}")
if refused.stdout != "" or len(refused.stderr.splitlines()) != 1 or \
        "Wine is running" not in refused.stderr or "wineserver -k" not in refused.stderr:
    fail(f"the refusal is not one line naming Wine: {refused.stderr!r} {refused.stdout!r}")
# A preview changes nothing, so it is not kept out; it shows what the cleaning will take.
preview = run([NIMBREL, "--preview", "--machine", PREFIX], check=False)
if preview.returncode != 0 or "cache entry\thttp://bank.example/login" not in preview.stdout:
    fail(f"a preview while Wine runs ended with {preview.returncode}: {preview.stderr}")
after = snapshot(PREFIX)
if after != prefix_before:
    changed = sorted(k for k in set(after) | set(prefix_before)
                     if after.get(k) != prefix_before.get(k))
    fail(f"a refused cleaning or a preview changed the prefix: {changed[:10]}")
# The window does the same with a message box (a run asked for with its hot key). It shows
# only where the desktop tools are there, as the set-up installs them.
if all(shutil.which(tool) for tool in ("Xvfb", "openbox", "xdotool", "trayer", "dbus-daemon")):
    window = subprocess.run(["bash", os.path.join(os.path.dirname(__file__), "wine_window_x11.sh"),
                             NIMBREL, PREFIX, os.path.join(WORK, "window")], env=ENV,
                            capture_output=True, text=True, timeout=300)
    if window.returncode != 0:
        fail("the window on a prefix where Wine runs: " + window.stderr.strip())
    left = sorted(os.listdir(temp))
    if "~DF1A2B.tmp" not in left:
        fail(f"the refused window run cleaned the temporary folder: {left}")
else:
    print("the window's refusal is not checked: Xvfb, openbox, xdotool or trayer is missing")
program.communicate("\n", timeout=60)
end_wine()

# Wine has ended: the cleaning runs.
dosdevices_before = snapshot(os.path.join(PREFIX, "dosdevices"))
cleaned = run([NIMBREL, "--clean", "--machine", PREFIX], check=False)
print(cleaned.stdout, end="")
if cleaned.returncode != 0:
    fail(f"the cleaning ended with {cleaned.returncode}: {cleaned.stderr}")
if "Finished!" not in cleaned.stdout:
    fail("the cleaning wrote no summary row")

# Nothing outside what was chosen; looked at before Wine starts again (each start of Wine
# makes its com1 link in dosdevices anew).
if snapshot(HOME, OWN_PLUGINS) != home_before:
    fail("the user's real home changed through the prefix's links")
if len([n for n in os.listdir(os.path.join(HOME, OWN_PLUGINS)) if n.endswith(".plg")]) < 8:
    fail("the plugins the program comes with are not in the user's own plugin folder")
if snapshot(OUTSIDE) != outside_before:
    fail("a folder outside the prefix changed through a link")
if snapshot(os.path.join(PREFIX, "dosdevices")) != dosdevices_before:
    fail("dosdevices changed")
if (open(stamp).read(), os.lstat(stamp).st_mtime_ns) != stamp_before:
    fail(".update-timestamp changed")


# Wine reads back what the cleaners left: the three lists are there, with no value left.
for key in (EXPLORER + r"\RunMRU", r"HKCU\Software\Microsoft\Internet Explorer\TypedURLs",
            EXPLORER + r"\RecentDocs"):
    code, text = reg_query(key)
    values = [line for line in text.splitlines() if line.startswith("    ")]
    if code != 0 or values:
        fail(f"{key} does not read back emptied ({code}):\n{text}")
if reg_query(r"HKCU\Software\Unrelated Program") != unrelated_before:
    fail("the unrelated key does not read back as before:\n" +
         reg_query(r"HKCU\Software\Unrelated Program")[1])
code, text = reg_query(r"HKCU\Software\Nimbrel\EraseSettings")
if code != 0 or "RunHistory" not in text:
    fail("the program's own settings are gone from the prefix")

# The index.dat stores: nothing left that the run was to remove.
for store in STORES:
    path = os.path.join(profile, store)
    if not os.path.exists(path):
        continue  # a cleaner may remove the whole store
    with open(path, "rb") as f:
        signature = f.read(28)
    if signature != WINE_SIGNATURE:
        fail(f"{store} lost Wine's signature: {signature!r}")
    urls = store_urls(path)
    if urls:
        fail(f"{store} still lists entries after the cleaning: {urls}")

left = [name for name in os.listdir(temp)]
if left:
    fail(f"the temporary folder still holds {left}")
recent = os.path.join(profile, "AppData/Roaming/Microsoft/Windows/Recent")
if os.path.isdir(recent) and os.listdir(recent):
    fail(f"the Recent folder still holds {os.listdir(recent)}")

# Wine still starts a program in the prefix, and does not update the prefix again.
hello = wine("cmd", "/c", "echo hello from wine", check=False)
if "hello from wine" not in hello.stdout:
    fail(f"Wine does not start a program in the cleaned prefix: {hello.stdout} {hello.stderr}")
end_wine()
if (open(stamp).read(), os.lstat(stamp).st_mtime_ns) != stamp_before:
    fail("Wine updated the prefix again after the cleaning")
if reg_query(r"HKCU\Software\Unrelated Program") != unrelated_before:
    fail("the unrelated key changed once Wine ran again")

if failures:
    print(f"{len(failures)} check(s) failed", file=sys.stderr)
    sys.exit(1)
print("the Wine prefix was cleaned and reads back right")
