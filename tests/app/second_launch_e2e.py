#!/usr/bin/python3
"""End to end: a second start of the window while one runs, two real processes on the offscreen
platform, in a sandboxed home and runtime folder.

    second_launch_e2e.py NIMBREL DEMO WORK

  - the second start exits 0 at once with one line on standard error: the running window is
    brought forward;
  - asked for another machine folder, it names the one the running window holds, and the folder
    it was asked for is not made;
  - a first instance killed outright leaves its lock and socket behind: the next start is the
    first again, and a start after it is answered by it.
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import time

NIMBREL, DEMO, WORK = sys.argv[1:4]
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, file=sys.stderr)


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
subprocess.run([DEMO, os.path.join(WORK, "demo")], check=True, stdout=subprocess.DEVNULL)
machine = os.path.realpath(os.path.join(WORK, "demo", "machine"))
runtime = os.path.join(WORK, "runtime")
os.mkdir(runtime, 0o700)
home = os.path.join(WORK, "demo", "home")
env = dict(os.environ)
env.update(HOME=home, XDG_DATA_HOME=home + "/.local/share", XDG_CONFIG_HOME=home + "/.config",
           XDG_CACHE_HOME=home + "/.cache", XDG_STATE_HOME=home + "/.local/state",
           XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen")
env.pop("DISPLAY", None)
env.pop("WAYLAND_DISPLAY", None)
socket_path = os.path.join(runtime, "nimbrel.socket")


def listening():
    """Whether a process listens on the socket (a killed one's file refuses connections)."""
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.connect(socket_path)
        return True
    except OSError:
        return False
    finally:
        probe.close()


def start_first():
    """Starts the window and waits until it listens."""
    first = subprocess.Popen([NIMBREL, "--machine", machine], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    for _ in range(1200):
        if first.poll() is not None:
            fail("the first instance ended with %d" % first.returncode)
            return first
        if listening():
            return first
        time.sleep(0.05)
    fail("the first instance never listened")
    return first


def second(arguments):
    try:
        done = subprocess.run([NIMBREL] + arguments, env=env, capture_output=True, text=True,
                              timeout=30)
    except subprocess.TimeoutExpired:
        fail("a second start of %s did not end" % arguments)
        return None
    return done


def check_second(arguments, wanted, unwanted=()):
    done = second(arguments)
    if done is None:
        return
    if done.returncode != 0:
        fail("%s: exit status %d" % (arguments, done.returncode))
    lines = done.stderr.splitlines()
    if len(lines) != 1:
        fail("%s: %d lines on standard error: %r" % (arguments, len(lines), done.stderr))
    for text in wanted:
        if text not in done.stderr:
            fail("%s: %r lacks %r" % (arguments, done.stderr, text))
    for text in unwanted:
        if text in done.stderr:
            fail("%s: %r says %r" % (arguments, done.stderr, text))
    if done.stdout:
        fail("%s: standard output %r" % (arguments, done.stdout))


first = start_first()
try:
    check_second(["--machine", machine], ["already running", "brought forward"], ["holds"])
    check_second(["--machine", machine, "m"], ["already running"], ["brought forward"])
    other = os.path.join(WORK, "other")
    check_second(["--machine", other],
                 ["already running", "holds the machine folder " + machine, other])
    if os.path.exists(other):
        fail("the other machine folder was made")

    # Killed outright: its lock and its socket stay behind.
    first.send_signal(signal.SIGKILL)
    first.wait()
    if not os.path.exists(socket_path) or listening():
        fail("the killed instance left no stale socket: nothing stale was tried")
    first = start_first()
    check_second(["--machine", machine], ["already running", "brought forward"])
    if first.poll() is not None:
        fail("the new first instance ended")
finally:
    if first.poll() is None:
        first.terminate()
        try:
            first.wait(timeout=30)
        except subprocess.TimeoutExpired:
            first.kill()
            first.wait()

sys.exit(1 if failures else 0)
