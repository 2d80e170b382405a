#!/usr/bin/env python3
"""Press -> recorder started, through the real hotkey path of a running Voxmere.

Run inside the headless desktop (scripts/headless-desktop.sh). Starts the given voxmere binary with
a speech key in the desktop's keyring and a recognition endpoint that accepts connections and never
answers (so nothing fails meanwhile), then taps right Super through XTest N times. Each tap starts
a recording; a second tap 120 ms later is below the minimum length and cancels it. Stage times come
from the diagnostic log's millisecond timestamps:

  send        the XTest key press leaves this script (its own clock, UTC)
  monitor     "tap flagsChanged ... isDown=true"       (hotkey monitor)
  coordinator "pipeline pressed"                        (coordinator)
  recorder    "audio recorder started"                  (the capture stream is running)
  overlay     "overlay recording shown; ASR session starting" (the card and tray follow the
              recorder's answer)

The first press after start-up is reported on its own: it pays for whatever is done once (the
card's first showing, fonts, the tray's first recording picture), and capture must not wait for it.
After the presses, the program is started quietly (--background, as the login autostart does) a
few times and the first press of each is timed too: then no window has loaded any fonts yet.

Before the presses it sits idle for a while and counts the context switches of all its threads
(wake-ups) and its resident memory. Prints one JSON object with the medians (ms) on stdout.
"""
import argparse
import ctypes
import datetime
import json
import os
import socket
import statistics
import subprocess
import sys
import threading
import time

LOG = "/tmp/voxmere-hotkey.log"
XK_Super_R = 0xFFEC


class XTest:
    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            sys.exit("press bench: no X display")
        self.code = self.x11.XKeysymToKeycode(self.display, XK_Super_R)

    def key(self, down):
        self.xtst.XTestFakeKeyEvent(self.display, self.code, 1 if down else 0, 0)
        self.x11.XSync(self.display, 0)

    def tap(self):
        sent = datetime.datetime.now(datetime.timezone.utc)
        self.key(True)
        self.key(False)
        return sent


def silent_endpoint():
    """A TCP port that accepts connections and never says a word."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    held = []

    def accept():
        while True:
            try:
                held.append(server.accept()[0])
            except OSError:
                return

    threading.Thread(target=accept, daemon=True).start()
    return server, server.getsockname()[1]


def parse(line):
    stamp, _, message = line.partition(" ")
    try:
        when = datetime.datetime.fromisoformat(stamp.replace("Z", "+00:00"))
    except ValueError:
        return None, None
    return when, message.strip()


def read_from(offset):
    try:
        with open(LOG, "rb") as f:
            f.seek(offset)
            data = f.read()
    except FileNotFoundError:
        return [], offset
    lines = data.decode("utf-8", "replace").splitlines()
    return [parse(l) for l in lines], offset + len(data)


def wait_for(offset, predicate, timeout):
    deadline = time.monotonic() + timeout
    seen = []
    while time.monotonic() < deadline:
        lines, offset = read_from(offset)
        seen += lines
        for when, message in seen:
            if message is not None and predicate(message):
                return seen, offset
        time.sleep(0.01)
    return seen, offset


def switches(pid):
    """Voluntary context switches of each thread so far (thread id -> count): each one is the
    thread going to sleep, so each later wake-up is counted once."""
    counts = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches"):
                        counts[task] = int(line.split()[1])
        except FileNotFoundError:
            pass
    return counts


def idle_wakeups(pid, seconds):
    """Wake-ups per second over all threads, sampled each second so threads that come and go
    (a thread pool letting an idle worker go) are counted while they live."""
    seen = switches(pid)
    first = dict(seen)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(1.0)
        for task, count in switches(pid).items():
            first.setdefault(task, 0)
            seen[task] = count
    return sum(seen[t] - first[t] for t in seen) / seconds


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def press_once(xtest, offset):
    """One tap that starts a recording and a second one 120 ms later that cancels it. Answers the
    stages of the first tap (ms after the key left this script; None when one is missing)."""
    sent = xtest.tap()
    seen, offset = wait_for(offset, lambda m: m.startswith("overlay recording shown") or
                            m.startswith("audio recorder failed"), 5)
    time.sleep(0.12)
    xtest.tap()
    more, offset = wait_for(offset, lambda m: m.startswith("recording cancelled"), 5)
    stages = {}
    for when, message in seen + more:
        if message is None:
            continue
        if "flagsChanged" in message and "isDown=true" in message and "monitor" not in stages:
            stages["monitor"] = when
        elif message.startswith("pipeline pressed") and "coordinator" not in stages:
            stages["coordinator"] = when
        elif message.startswith("overlay recording shown") and "overlay" not in stages:
            stages["overlay"] = when
        elif message.startswith("audio recorder started") and "recorder" not in stages:
            stages["recorder"] = when
    row = {k: (v - sent).total_seconds() * 1000 for k, v in stages.items()} if len(stages) == 4 else None
    return row, offset


def stop(app):
    app.terminate()
    try:
        app.wait(10)
    except subprocess.TimeoutExpired:
        app.kill()
        app.wait()


def quiet_first_press(voxmere, xtest):
    """The first press after a quiet start (--background, as the login autostart starts it): no
    window was ever shown, so nothing of the card's drawing (fonts, first paint) is loaded yet."""
    _, offset = read_from(0)
    app = subprocess.Popen([voxmere, "--background"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        _, offset = wait_for(offset, lambda m: m.startswith("listening choice="), 30)
        time.sleep(2.0)
        _, offset = read_from(offset)
        row, _ = press_once(xtest, offset)
    finally:
        stop(app)
    return row


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--voxmere", required=True)
    parser.add_argument("--iterations", type=int, default=15)
    parser.add_argument("--idle-seconds", type=float, default=20.0)
    parser.add_argument("--quiet-starts", type=int, default=3)
    args = parser.parse_args()

    secret = subprocess.run(["secret-tool", "store", "--label=Voxmere bench", "service", "local.tarvek.Voxmere",
                             "account", "doubao-api-key"], input=b"bench-speech-key", capture_output=True)
    if secret.returncode != 0:
        sys.exit("press bench: cannot store the speech key: " + secret.stderr.decode())

    server, port = silent_endpoint()
    config = os.path.join(os.environ.get("XDG_CONFIG_HOME", os.path.expanduser("~/.config")), "voxmere")
    os.makedirs(config, mode=0o700, exist_ok=True)
    with open(os.path.join(config, "settings.conf"), "w") as f:
        f.write("[General]\nhotkey=rightCommand\nhotkeyBehaviorVersion=3\n"
                f"endpoint=wss://127.0.0.1:{port}/api/v3/sauc/bigmodel_async\n")

    xtest = XTest()
    _, offset = read_from(0)
    app = subprocess.Popen([args.voxmere], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rows = []
    first = None
    try:
        _, offset = wait_for(offset, lambda m: m.startswith("listening choice="), 30)
        time.sleep(2.0)
        # Idle: nothing is pressed and nothing is shown; every wake-up is the program's own.
        wakeups = idle_wakeups(app.pid, args.idle_seconds)
        idle_rss = rss_mb(app.pid)
        _, offset = read_from(offset)
        for _ in range(args.iterations):
            row, offset = press_once(xtest, offset)
            if first is None:
                first = row or {}
            if row:
                rows.append(row)
            time.sleep(0.3)
    finally:
        stop(app)

    quiet = []
    try:
        for _ in range(args.quiet_starts):
            row = quiet_first_press(args.voxmere, xtest)
            if row:
                quiet.append(row)
    finally:
        server.close()

    if not rows:
        sys.exit("press bench: no complete press was seen in the log")
    med = {k: statistics.median(r[k] for r in rows) for k in rows[0]}
    result = {
        "idle_wakeups_per_s": wakeups,
        "idle_rss_mb": idle_rss,
        "samples": len(rows),
        "send_to_monitor_ms": med["monitor"],
        "monitor_to_coordinator_ms": med["coordinator"] - med["monitor"],
        "coordinator_to_recorder_started_ms": med["recorder"] - med["coordinator"],
        "recorder_to_overlay_ms": med["overlay"] - med["recorder"],
        "press_to_recorder_started_ms": statistics.median(r["recorder"] - r["monitor"] for r in rows[1:] or rows),
        "first_press_to_recorder_started_ms": first["recorder"] - first["monitor"] if first else None,
        "first_press_to_overlay_ms": first["overlay"] - first["monitor"] if first else None,
        "quiet_first_press_to_recorder_started_ms":
            statistics.median(r["recorder"] - r["monitor"] for r in quiet) if quiet else None,
        "quiet_first_presses_ms": [r["recorder"] - r["monitor"] for r in quiet],
        "quiet_first_press_to_overlay_ms": statistics.median(r["overlay"] - r["monitor"] for r in quiet) if quiet else None,
        "send_to_recorder_started_ms": statistics.median(r["recorder"] for r in rows),
    }
    print(json.dumps(result))


if __name__ == "__main__":
    main()
