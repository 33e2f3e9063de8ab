#!/usr/bin/python3
"""Every path a real Wine prefix names is a Windows path, found on the prefix's own drives.

    wine_paths_e2e.py NIMBREL DEMO WORK

Exits 77 (a skip, saying why) where Wine is not installed. Everything runs with HOME, TMPDIR, the
XDG folders and the prefixes in WORK; HOME is full of canary files, and so is a folder beside the
prefixes. One prefix is made with wineboot; each case below runs on a copy of it, spoilt with
Wine's own tools as any Windows program in it could spoil it:
  - the Recent folder named C:\\..\\.. (the drive's root: never emptied);
  - the Cache folder named C:\\..\\..\\victim beside an index.dat outside the prefix;
  - TEMP and TMP naming C:\\ProgramData;
  - the user's ProfileImagePath climbing out (C:\\users\\..\\..\\..);
  - a plugin in the prefix's plugins folder reaching for %HOME%, C:\\.., Z:, a host path and
    the Documents link to the home;
  - AppData through the Documents link and Local AppData on Z: (Mozilla's profiles and Outlook
    Express's identities in the home and outside).
For each, a preview and then a cleaning run (exit 0); every canary stays byte for byte, and so do
the folders of the prefix the values led to.
Then a prefix as real programs leave it: Netscape's and AOL's values added with wine reg add
(Windows paths, in the letter case an installer might use), their files, Mozilla's profile and
Outlook Express's identity where Wine's Shell Folders put them, Internet Explorer's
stores (the demo generator's planting step), a kept typed URL. Cleaned: the traces are gone, what
stays stays, and every value the program wrote reads back through wine reg query as a proper
string holding Windows paths.
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_sandbox import Sandbox, changes, plant, snapshot  # noqa: E402

NIMBREL, DEMO, WORK = sys.argv[1:4]
sb = Sandbox(WORK)
HOME, OUTSIDE = sb.home, sb.outside

# The user's home, which the prefix's Documents, Desktop and the like lead to, and a folder
# outside the prefix: nothing in either may change.
IDENTITY = "Identities/{1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9}/Microsoft/Outlook Express/"
for name, text in {".ssh/id_rsa": "private key", ".bashrc": "shell", "notes.txt": "notes",
                   "report.txt": "the user's report", "sub/deep.txt": "deep",
                   ".demo-history": "history", IDENTITY + "Deleted Items.dbx": "the home's mail",
                   "Mozilla/Profiles/p/cookies.txt": "the home's cookies"}.items():
    plant(os.path.join(HOME, name), text)
for name, text in {"x/file.txt": "outside", "x/other.txt": "outside too",
                   "victim/cookies.txt": "outside",
                   IDENTITY + "Deleted Items.dbx": "the host's mail"}.items():
    plant(os.path.join(OUTSIDE, name), text)
index = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "linux",
                     "data", "wine-cache-index.dat")
os.makedirs(os.path.join(OUTSIDE, "victim", "Content.IE5"))
shutil.copyfile(index, os.path.join(OUTSIDE, "victim", "Content.IE5", "index.dat"))

profile = sb.make_prefix("base")
BASE = sb.prefix
user = os.path.basename(profile)
if os.path.realpath(os.path.join(profile, "Documents")) != os.path.realpath(HOME):
    sys.exit("wineboot did not link the prefix's Documents to the home folder; cannot check")

# The options of every run: everything that reads a path from the machine on; the host's Trash
# and clipboard off.
OPTIONS = {"RunHistory": "1", "NetTypedUrls": "1", "RecentDocs": "1", "TempFiles": "1",
           "IETempFiles": "1", "NetCookies": "1", "NetHistory": "1", "NetVisitedUrls": "1",
           "IndexDatFiles": "1", "EmailHistory": "1", "AOLVisited": "1", "AOLCache": "1",
           "RecBin": "0", "Clipboard": "0", "NoOverWrites": " 1"}
lines = ["REGEDIT4", "", r"[HKEY_CURRENT_USER\Software\Nimbrel\EraseSettings]"]
lines += [f'"{name}"="{value}"' for name, value in OPTIONS.items()]
options = os.path.join(WORK, "options.reg")
with open(options, "w", encoding="utf-8") as f:
    f.write("\r\n".join(lines) + "\r\n")
sb.wine("reg", "import", options)
sb.end_wine()

SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders"
PROFILE_LIST = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\ProfileList"


def windows(path):
    return path.replace("/", "\\")


def hostile_plugin(prefix):
    plugins = os.path.join(prefix, "drive_c", "Program Files", "Nimbrel", "plugins")
    entries = [r"%HOME%\*", r"%HOME%\..\..\outside\x\*", r"C:\..\..\..\outside\x\*",
               r"%WIN%\..\..\..\outside\x\*", r"%APPDATA%\..\..\..\..\..\..\outside\x\*",
               r"C:\users\%USERNAME%\Documents\*.txt", OUTSIDE + "/x/*", "/*",
               "Z:" + windows(OUTSIDE) + r"\x\*", r"%HOME%\.demo-history"]
    text = "[Info]\r\nDescription=Reaches for what is not the prefix's\r\nSelected=0\r\n"
    text += "".join(f"DelFile{n}={entry}\r\n" for n, entry in enumerate(entries, 1))
    # Its name in capitals, as a Windows program may write it: found and run all the same.
    plant(os.path.join(plugins, "Hostile.PLG"), text)


def climbing_profile(prefix):
    sid = next(name for name in sb.reg_query(PROFILE_LIST)[1].split("\\")
               if name.startswith("S-1-5-21-")).strip()
    sb.reg_add(PROFILE_LIST + "\\" + sid, "ProfileImagePath", r"C:\users\..\..\..")


CASES = [
    ("recent-at-the-root", lambda prefix: sb.reg_add(SHELL_FOLDERS, "Recent", r"C:\..\.."), []),
    ("cache-climbing-out",
     lambda prefix: sb.reg_add(SHELL_FOLDERS, "Cache", r"C:\..\..\victim"), []),
    ("temp-in-programdata",
     lambda prefix: [sb.reg_add(r"HKCU\Environment", name, r"C:\ProgramData")
                     for name in ("TEMP", "TMP")], ["drive_c/ProgramData"]),
    ("profile-climbing-out", climbing_profile, []),
    ("hostile-plugin", hostile_plugin, []),
    # Mozilla's profiles and Outlook Express's identities live in these: found through the
    # Documents link, or on Z:, they are the home's and the host's, not the prefix's.
    ("appdata-through-a-link",
     lambda prefix: [sb.reg_add(SHELL_FOLDERS, "AppData", r"C:\users\%s\Documents" % user),
                     sb.reg_add(SHELL_FOLDERS, "Local AppData", "Z:" + windows(OUTSIDE))], []),
]

for name, spoil, kept in CASES:
    prefix = sb.copy_prefix(BASE, name)
    spoil(prefix)
    sb.end_wine()
    # Something for the run to do, and what the values lead to inside the prefix.
    temp = os.path.join(sb.profile(), "Temp")
    plant(os.path.join(temp, "~DF0001.tmp"), "temporary")
    plant(os.path.join(prefix, "drive_c", "canary.txt"), "the drive's own")
    plant(os.path.join(prefix, "drive_c", "ProgramData", "Vendor", "settings.ini"), "kept")
    watched = ["drive_c/windows", "drive_c/canary.txt", "drive_c/ProgramData"] + kept
    before = {path: snapshot(os.path.join(prefix, path)) if os.path.isdir(
        os.path.join(prefix, path)) else open(os.path.join(prefix, path), "rb").read()
        for path in watched}
    home_before, outside_before = snapshot(HOME, sb.OWN_PLUGINS), snapshot(OUTSIDE)
    prefix_before = snapshot(prefix)

    preview = sb.run([NIMBREL, "--preview", "--machine", prefix], check=False)
    if preview.returncode != 0:
        sb.fail(f"{name}: the preview ended with {preview.returncode}: {preview.stderr}")
    if snapshot(prefix) != prefix_before:
        sb.fail(f"{name}: the preview changed the prefix: "
                f"{changes(prefix_before, snapshot(prefix))}")
    cleaned = sb.run([NIMBREL, "--clean", "--machine", prefix], check=False)
    if cleaned.returncode != 0 or "Finished!" not in cleaned.stdout:
        sb.fail(f"{name}: the cleaning ended with {cleaned.returncode}: {cleaned.stderr}")

    if snapshot(HOME, sb.OWN_PLUGINS) != home_before:
        sb.fail(f"{name}: the home changed: {changes(home_before, snapshot(HOME, sb.OWN_PLUGINS))}")
    if snapshot(OUTSIDE) != outside_before:
        sb.fail(f"{name}: a folder outside the prefix changed: "
                f"{changes(outside_before, snapshot(OUTSIDE))}")
    for path, was in before.items():
        full = os.path.join(prefix, path)
        now = snapshot(full) if os.path.isdir(full) else open(full, "rb").read()
        if now != was:
            sb.fail(f"{name}: {path} in the prefix changed")
    log = os.path.join(prefix, "drive_c", "Program Files", "Nimbrel", "error.log")
    if name == "hostile-plugin":
        # Every entry refused, each said in a line of its own; the plugin still ran.
        with open(log, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if "Plugin : Hostile\tCompleted" not in cleaned.stdout:
            sb.fail(f"{name}: the plugin did not run: {cleaned.stdout}")
        if text.count("Hostile.PLG") < 5:
            sb.fail(f"{name}: the refused entries are not in error.log:\n{text[-2000:]}")
    sb.end_wine()

# A prefix as real programs leave it.
prefix = sb.copy_prefix(BASE, "real-programs")
profile = sb.profile()
drive = os.path.join(prefix, "drive_c")
NAVIGATOR = r"Software\Netscape\Netscape Navigator"
sb.reg_add(r"HKLM" + "\\" + NAVIGATOR + r"\Users", "CurrentUser", "bob")
sb.reg_add(r"HKLM" + "\\" + NAVIGATOR + r"\Users\bob", "DirRoot",
           r"C:\Program Files\Netscape\Users\bob")
sb.reg_add(r"HKCU" + "\\" + NAVIGATOR + r"\biff", "CurrentUser", "carol")
sb.reg_add(r"HKCU" + "\\" + NAVIGATOR + r"\Main", "Install Directory",
           r"c:\PROGRAM FILES\netscape\Communicator")
sb.reg_add(r"HKLM\Software\America Online\AOL\CurrentVersion", "AppPath",
           r"C:\Program Files\America Online 9.0")
TYPED = r"HKCU\Software\Microsoft\Internet Explorer\TypedURLs"
sb.reg_add(TYPED, "url1", "http://bank.example/")
sb.reg_add(TYPED, "url2", "http://kept.example/")
sb.end_wine()
netscape = os.path.join(drive, "Program Files", "Netscape", "Users")
gone = ["bob/cookies.txt", "bob/netscape.hst", "bob/cache/A1B2.html", "carol/Cookies.txt",
        "carol/prefs.js"]
for path in gone:
    plant(os.path.join(netscape, path), "trace")
plant(os.path.join(netscape, "bob", "bookmark.htm"), "bookmarks stay")
plant(os.path.join(drive, "Program Files", "America Online 9.0", "appdata.ini"),
      "[appdata]\r\nFolder=AOL\\C_America Online 9.0\r\n")
aol = os.path.join(drive, "ProgramData", "AOL", "C_America Online 9.0")
aol_gone = ["Organize/history.arl", "Organize/Screen Name.aut", "Organize/Cache/page.art",
            "AOLTemp/update.tmp"]
for path in aol_gone:
    plant(os.path.join(aol, path), "trace")
plant(os.path.join(aol, "Organize", "Favorite Places.pfc"), "favourites stay")
# Mozilla's profiles and Outlook Express's identities where Wine's Shell Folders put them.
roaming = os.path.join(profile, "AppData", "Roaming")
local = os.path.join(profile, "AppData", "Local")
for path in (os.path.join(roaming, "Mozilla/Profiles/x1y2.default/cookies.txt"),
             os.path.join(roaming, "Mozilla/Profiles/x1y2.default/history.dat"),
             os.path.join(local, IDENTITY, "Deleted Items.dbx")):
    plant(path, "trace")
    gone.append(os.path.relpath(path, netscape))
plant(os.path.join(local, IDENTITY, "Inbox.dbx"), "mail that stays")
program = os.path.join(drive, "Program Files", "Nimbrel")
plant(os.path.join(program, "SafeURLs.dat"), "http://kept.example/\r\n")
planted = sb.run([DEMO, "--wine-prefix", prefix])
print(planted.stdout, end="")
home_before = snapshot(HOME, sb.OWN_PLUGINS)

cleaned = sb.run([NIMBREL, "--clean", "--machine", prefix], check=False)
print(cleaned.stdout, end="")
if cleaned.returncode != 0 or "Finished!" not in cleaned.stdout:
    sb.fail(f"the cleaning ended with {cleaned.returncode}: {cleaned.stderr}")
for row in ("Netscape Cookies Cleared", "Netscape History Cleared", "Netscape Cache Cleared",
            "AOL Visisted URLs Cleared", "AOL Temporary Internet Files Cleared",
            "Outlook Express deleted mails Cleared"):
    if row not in cleaned.stdout:
        sb.fail(f"no row {row!r}")
for path in gone:
    if os.path.lexists(os.path.join(netscape, path)):
        sb.fail(f"Netscape's {path} is still there")
for path in aol_gone:
    if os.path.lexists(os.path.join(aol, path)):
        sb.fail(f"AOL's {path} is still there")
for path in (os.path.join(netscape, "bob", "bookmark.htm"),
             os.path.join(aol, "Organize", "Favorite Places.pfc"),
             os.path.join(local, IDENTITY, "Inbox.dbx")):
    if not os.path.isfile(path):
        sb.fail(f"{path} is gone")
content = os.path.join(profile, "AppData/Local/Microsoft/Windows/INetCache/Content.IE5")
left = [os.path.join(folder, f) for folder, _, files in os.walk(content) for f in files
        if f != "index.dat"]
if left:
    sb.fail(f"cache files are left: {left}")
if snapshot(HOME, sb.OWN_PLUGINS) != home_before:
    sb.fail(f"the home changed: {changes(home_before, snapshot(HOME, sb.OWN_PLUGINS))}")

# What the program wrote, as Wine reads it: proper strings (Wine's hive holds each with its
# terminating zero, never as hex(1)), Windows paths.
code, text = sb.reg_query(TYPED)
if code != 0 or "    url1    REG_SZ    http://kept.example/" not in text.splitlines() or \
        "bank.example" in text:
    sb.fail(f"the typed URLs do not read back with the kept one alone:\n{text}")
LOGOFF = r"HKCU\Software\Policies\Microsoft\Windows\System\Scripts\Logoff\0"
code, text = sb.reg_query(LOGOFF + r"\0")
script = "C:\\Program Files\\Nimbrel\\xp.cmd"
if code != 0 or f"    Script    REG_SZ    {script}" not in text.splitlines() or \
        "    Parameters    REG_SZ    " not in text.splitlines():
    sb.fail(f"the logoff script does not read back as Windows names it:\n{text}")
code, text = sb.reg_query(LOGOFF, "FileSysPath")
if code != 0 or "REG_SZ    C:\\windows\\system32\\GroupPolicy\\User" not in text:
    sb.fail(f"FileSysPath does not read back as a Windows path:\n{text}")
with open(os.path.join(program, "xp.cmd"), encoding="utf-8") as f:
    line = f.read()
if line != f'del /f /s /q "C:\\users\\{user}\\index.dat"':
    sb.fail(f"xp.cmd does not name the profile as Windows does: {line!r}")
with open(os.path.join(prefix, "user.reg"), encoding="utf-8", errors="replace") as f:
    hive = f.read()
if "=hex(1):" in hive:
    sb.fail("a string was written without its terminating zero: " +
            next(line for line in hive.splitlines() if "=hex(1):" in line))
sb.end_wine()

sb.finish("every path the prefixes named was found on their own drives, and Wine reads back what "
          "was written")
