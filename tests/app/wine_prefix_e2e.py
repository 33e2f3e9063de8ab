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
  - Wine's own wininet (tests/wine/wininet_probe.cpp, built with MinGW) adds to those stores a
    cached page whose name is not ASCII (its file named by the prefix's code page), a sticky page,
    and two cookies, one kept by its URL and then set again, so Wine renames its file;
  - once Wine has ended, the cleaning runs; wine reg query shows the lists cleared and an unrelated
    key as before, byte for byte; msiecfexport (given copies with the signature swapped, as it
    does not know Wine's) lists no entry left but the kept cookies, and Wine's wininet lists the
    same; the cached files, Wine's among them, are gone, the sticky page's size has left the
    exempt usage as Wine's own deletion would take it, the kept cookies' files stay; the temporary
    folder and the recent document are gone;
  - the user's real home, which the prefix's Documents and Desktop links lead to, and what
    dosdevices leads to, are untouched, and so are .update-timestamp and dosdevices itself;
  - Wine still starts a program in the prefix afterwards, without updating the prefix again;
  - a preview of the new prefix, which has no program folder yet, runs and changes nothing;
  - what the program wrote reads back through wine reg query as Windows writes it: the logoff
    script's registration names C:\ paths in strings that end ("Parameters" empty, not garbage),
    error.log names Wine's Windows 7, and the script it names, run by Wine's cmd, deletes the
    profile's index.dat files.
"""

import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_sandbox import Sandbox, snapshot  # noqa: E402

NIMBREL, DEMO, WORK = sys.argv[1:4]
# Wine's wininet is driven by a small Windows program of the test's own.
if shutil.which("x86_64-w64-mingw32-g++") is None:
    print("SKIP: x86_64-w64-mingw32-g++ is not installed (the set-up installs "
          "g++-mingw-w64-x86-64)")
    sys.exit(77)
sb = Sandbox(WORK)
HOME, OUTSIDE = sb.home, sb.outside
PREFIX = os.path.join(WORK, "prefix")
sb.use(PREFIX)
ENV = sb.env
fail, run, wine, end_wine = sb.fail, sb.run, sb.wine, sb.end_wine
# The user's own plugin folder, which the program fills with the plugins it comes with: its only
# place in the home, left out when the home is compared below.
OWN_PLUGINS = sb.OWN_PLUGINS


def reg_query(key):
    return sb.reg_query(key)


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


# A small program that asks Wine's own wininet, built for Windows.
PROBE = os.path.join(WORK, "wininet_probe.exe")
run(["x86_64-w64-mingw32-g++", "-municode", "-static", "-O1", "-o", PROBE,
     os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine", "wininet_probe.cpp"),
     "-lwininet"])

# A new prefix, as a user makes one.
run(["wineboot", "-i"])
end_wine()

# Never cleaned, it has no program folder yet: a preview runs all the same and makes nothing.
fresh_before = snapshot(PREFIX)
fresh = run([NIMBREL, "--preview", "--machine", PREFIX], check=False)
if fresh.returncode != 0 or "Finished! Space saved: " not in fresh.stdout:
    fail(f"a preview of a prefix never cleaned ended with {fresh.returncode}: {fresh.stderr!r}")
if snapshot(PREFIX) != fresh_before:
    fail("a preview of a prefix never cleaned changed it")
if os.path.exists(os.path.join(PREFIX, "drive_c", "Program Files", "Nimbrel")):
    fail("a preview made the program's folder")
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

# The demo generator's planting step: Internet Explorer's stores, the cookie keep list, the
# temporary folder, a recent document; then what the run must not reach: the real home behind the
# prefix's links.
planted = run([DEMO, "--wine-prefix", PREFIX])
print(planted.stdout, end="")


def probe(*args):
    """Wine's wininet in the prefix: the lines wininet_probe printed."""
    result = wine(PROBE, *args, check=False)
    if result.returncode != 0:
        sys.exit(f"wininet_probe {' '.join(args)} failed: {result.stdout} {result.stderr}")
    return result.stdout.splitlines()


def host_path(windows):
    """A C:\\ path of the prefix on the host."""
    assert windows[:3].upper() == "C:\\", windows
    return os.path.join(PREFIX, "drive_c", *windows[3:].split("\\"))


def cached(pattern=None):
    """Wine's URL cache as Wine's wininet lists it: each entry's URL and its file's host path."""
    entries, url = {}, None
    for line in probe("list", *([pattern] if pattern else [])):
        if line.startswith("url: "):
            url = line[5:]
            entries[url] = None
        elif line.startswith("local: ") and url is not None:
            entries[url] = host_path(line[7:])
    return entries


# Wine's own wininet adds to the planted stores: a page whose name is not ASCII (Wine keeps it in
# index.dat in UTF-8 and names the file by the code page's reading), a sticky page, and two
# cookies, the first kept by its URL; its site then sets it again, and Wine gives its file another
# name.
EXPIRES = "expires=Sat, 01-Jan-2039 00:00:00 GMT"
wine_pages = {}
for url, extra in (("http://example.test/menü.html", ()), ("http://example.test/sticky.html",
                                                          ("sticky",))):
    lines = probe("page", url, "html", *extra)
    wine_pages[url] = host_path(lines[0][len("file: "):])
for site in ("keep", "drop"):
    probe("cookie", f"http://{site}.example/", f"k=1; {EXPIRES}")
end_wine()
first_name = cached("Cookie:")[f"Cookie:{user}@keep.example/"]
probe("cookie", "http://keep.example/", f"k=2; {EXPIRES}")
end_wine()
kept_cookie = cached("Cookie:")[f"Cookie:{user}@keep.example/"]
if kept_cookie == first_name or os.path.exists(first_name) or not os.path.exists(kept_cookie):
    sys.exit(f"Wine did not rename the cookie set again: {first_name} -> {kept_cookie}")
if not os.path.exists(wine_pages["http://example.test/menü.html"]) or \
        "Ã¼" not in wine_pages["http://example.test/menü.html"]:
    sys.exit(f"Wine named its page otherwise: {wine_pages}")
keep_list = os.path.join(PREFIX, "drive_c", "Program Files", "Nimbrel", "SafeCookie.dat")
with open(keep_list, "a", newline="") as f:
    f.write(f"Cookie:{user}@keep.example/\r\n")
with open(keep_list, encoding="utf-8") as f:
    KEPT_COOKIES = sorted(line for line in f.read().splitlines() if line.startswith("Cookie:"))
if len(KEPT_COOKIES) != 2:
    sys.exit(f"the demo's keep list keeps no cookie by its URL: {KEPT_COOKIES}")
# The demo keeps one more by its file's name, as older keep lists do.
KEPT_COOKIES = sorted(KEPT_COOKIES + [f"Cookie:{user}@bank.example/"])
cache_index = os.path.join(profile, STORES[0])
with open(cache_index, "rb") as f:
    header = f.read(72)
if struct.unpack_from("<Q", header, 64)[0] != 1000:
    sys.exit("Wine did not count its sticky page in the exempt usage")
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

# The index.dat stores: nothing left that the run was to remove, but the kept cookies.
for store in STORES:
    path = os.path.join(profile, store)
    if not os.path.exists(path):
        continue  # a cleaner may remove the whole store
    with open(path, "rb") as f:
        signature = f.read(28)
    if signature != WINE_SIGNATURE:
        fail(f"{store} lost Wine's signature: {signature!r}")
    urls = sorted(line.split(":", 1)[1].strip() for line in store_urls(path))
    left = KEPT_COOKIES if "INetCookies" in store else []
    if urls != left:
        fail(f"{store} lists {urls} after the cleaning, not {left}")
with open(cache_index, "rb") as f:
    header = f.read(72)
if struct.unpack_from("<Q", header, 64)[0] != 0:
    fail("the sticky page's size is still in the cache's exempt usage")
for url, path in wine_pages.items():
    if os.path.exists(path):
        fail(f"the file of Wine's entry {url} is still there: {path}")
if not os.path.exists(kept_cookie):
    fail(f"the kept cookie's file is gone: {kept_cookie}")

left = [name for name in os.listdir(temp)]
if left:
    fail(f"the temporary folder still holds {left}")
recent = os.path.join(profile, "AppData/Roaming/Microsoft/Windows/Recent")
if os.path.isdir(recent) and os.listdir(recent):
    fail(f"the Recent folder still holds {os.listdir(recent)}")

# Wine's wininet reads the stores as they were left: only the kept cookies, each with its file.
left = cached()
if sorted(left) != KEPT_COOKIES or not all(p and os.path.exists(p) for p in left.values()):
    fail(f"Wine's wininet lists {left} after the cleaning, not {KEPT_COOKIES}")
end_wine()

# Wine still starts a program in the prefix, and does not update the prefix again.
hello = wine("cmd", "/c", "echo hello from wine", check=False)
if "hello from wine" not in hello.stdout:
    fail(f"Wine does not start a program in the cleaned prefix: {hello.stdout} {hello.stderr}")
end_wine()
if (open(stamp).read(), os.lstat(stamp).st_mtime_ns) != stamp_before:
    fail("Wine updated the prefix again after the cleaning")
if reg_query(r"HKCU\Software\Unrelated Program") != unrelated_before:
    fail("the unrelated key changed once Wine ran again")

# What the program wrote into the prefix, as Wine reads it: the logoff script's registration
# holds Windows paths in strings that end (an empty "Parameters" is empty, not garbage), and the
# script it names, run by Wine's own command interpreter, deletes the profile's index.dat files.
def reg_values(key):
    """The values wine reg query lists: name -> (type, data), data as Wine prints it."""
    code, text = reg_query(key)
    values = {}
    for line in text.splitlines():
        if line.startswith("    "):
            fields = line[4:].split("    ", 2)
            values[fields[0]] = (fields[1], fields[2] if len(fields) > 2 else "")
    return code, values


PROGRAM = r"C:\Program Files\Nimbrel"
SID_KEY = r"Software\Microsoft\Windows\CurrentVersion\Group Policy\State"
sids = [name for name in reg_query("HKLM\\" + SID_KEY)[1].splitlines() if "S-1-5-" in name]
LOGOFF = r"Software\Policies\Microsoft\Windows\System\Scripts\Logoff\0"
entries = ["HKCU\\" + LOGOFF]
if len(sids) == 1:
    sid = sids[0].strip().rsplit("\\", 1)[1]
    entries += [sids[0].strip() + r"\Scripts\Logoff\0", "HKU\\" + sid + "\\" + LOGOFF]
else:
    fail(f"no one Group Policy State key for the user: {sids}")
for entry in entries:
    code, values = reg_values(entry + r"\0")
    if code != 0 or values.get("Parameters") != ("REG_SZ", "") or \
            values.get("Script") != ("REG_SZ", PROGRAM + r"\xp.cmd"):
        fail(f"{entry}\\0 does not read back as Windows wrote it ({code}): {values}")
    code, values = reg_values(entry)
    if code != 0 or values.get("FileSysPath") != ("REG_SZ", r"C:\windows\system32\GroupPolicy\User") \
            or values.get("DisplayName") != ("REG_SZ", "Local Group Policy"):
        fail(f"{entry} does not read back as Windows wrote it ({code}): {values}")
with open(os.path.join(PREFIX, "drive_c", "Program Files", "Nimbrel", "xp.cmd"), "rb") as f:
    script = f.read()
if script != f'del /f /s /q "C:\\users\\{user}\\index.dat"'.encode():
    fail(f"xp.cmd holds {script!r}")
with open(os.path.join(PREFIX, "drive_c", "Program Files", "Nimbrel", "error.log"), "rb") as f:
    log = f.read().decode("utf-8", "replace")
if "\tOperating System: Microsoft Windows 7 Build: 6.1.7601 Service Pack 1\r\n" not in log:
    fail("error.log does not name Wine's Windows 7: " +
         repr([line for line in log.splitlines() if "Operating System" in line]))
ran = wine("cmd", "/c", PROGRAM + r"\xp.cmd", check=False)
end_wine()
left = [store for store in STORES if os.path.exists(os.path.join(profile, store))]
if left:
    fail(f"the logoff script, run by Wine, left {left}: {ran.stdout} {ran.stderr}")

sb.finish("the Wine prefix was cleaned and reads back right")
