#!/usr/bin/env python3
"""Start-up, idle memory and idle wake-ups of a running Voxmere, all measured from outside.

Run inside the headless desktop (scripts/headless-desktop.sh), with the speech key stored and a
recognition endpoint that never answers, as press_to_recording.py sets up.

  start-up     process start (just before exec, this script's clock) to the "listening" line of
               the diagnostic log; the median of several quiet starts (--background)
  idle         with --background and the main window never opened: resident memory (RSS, and
               PSS from smaps_rollup) and context switches of all threads per second
  after window the main window opened (a second start asks the running one to show it), shown a
               while, closed through the window manager's close request, then left alone until
               the program released it, a few rounds: the same figures again, the worst round

Prints one JSON object on stdout.
"""
import argparse
import ctypes
import datetime
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import press_to_recording as press  # noqa: E402

TITLE = "声笺输入法"


class Windows:
    """Finds the main window by its title and asks it to close, as a title-bar button does."""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        pass

    Event._fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    def __init__(self):
        x = self.x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.display = x.XOpenDisplay(None)
        if not self.display:
            sys.exit("footprint bench: no X display")
        self.protocols = x.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        self.delete = x.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)

    @staticmethod
    def find():
        """The shown main window (hidden windows of the program carry the same name)."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE],
                               capture_output=True, text=True)
        ids = found.stdout.split()
        return int(ids[0]) if ids else None

    def close(self, window):
        event = self.Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = self.protocols
        event.client.format = 32
        event.client.data[0] = self.delete
        self.x.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.x.XSync(self.display, 0)


def memory(pid):
    """RSS and PSS in MB."""
    pss = None
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return press.rss_mb(pid), pss


def quiet_start(voxmere, offset):
    """Starts voxmere --background; answers (process, ms to the listening line, log offset)."""
    started = datetime.datetime.now(datetime.timezone.utc)
    app = subprocess.Popen([voxmere, "--background"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The log is shared with any other Voxmere on the machine (a test run, say): only a line
    # written after this start counts.
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        seen, offset = press.wait_for(offset, lambda m: m.startswith("listening choice="), deadline - time.monotonic())
        for when, message in seen:
            if message is not None and message.startswith("listening choice=") and when >= started:
                return app, (when - started).total_seconds() * 1000, offset
    press.stop(app)
    sys.exit("footprint bench: no listening line within 30 s")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--voxmere", required=True)
    parser.add_argument("--starts", type=int, default=9)
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    parser.add_argument("--settle-seconds", type=float, default=3.0)
    # The program's own delay before a closed window is released, and some.
    parser.add_argument("--release-wait", type=float, default=25.0)
    parser.add_argument("--window-rounds", type=int, default=3)
    args = parser.parse_args()

    secret = subprocess.run(["secret-tool", "store", "--label=Voxmere bench", "service", "local.tarvek.Voxmere",
                             "account", "doubao-api-key"], input=b"bench-speech-key", capture_output=True)
    if secret.returncode != 0:
        sys.exit("footprint bench: cannot store the speech key: " + secret.stderr.decode())
    server, port = press.silent_endpoint()
    config = os.path.join(os.environ.get("XDG_CONFIG_HOME", os.path.expanduser("~/.config")), "voxmere")
    os.makedirs(config, mode=0o700, exist_ok=True)
    with open(os.path.join(config, "settings.conf"), "w") as f:
        f.write("[General]\nhotkey=rightCommand\nhotkeyBehaviorVersion=3\n"
                f"endpoint=wss://127.0.0.1:{port}/api/v3/sauc/bigmodel_async\n")

    _, offset = press.read_from(0)
    startups = []
    for _ in range(args.starts - 1):
        app, ms, offset = quiet_start(args.voxmere, offset)
        startups.append(ms)
        time.sleep(0.5)
        press.stop(app)
    app, ms, offset = quiet_start(args.voxmere, offset)
    startups.append(ms)
    result = {"startup_ms": statistics.median(startups), "startup_min_ms": min(startups),
              "startup_max_ms": max(startups), "starts": len(startups)}
    try:
        time.sleep(args.settle_seconds)
        result["idle_background_wakeups_per_s"] = press.idle_wakeups(app.pid, args.idle_seconds)
        result["idle_background_rss_mb"], result["idle_background_pss_mb"] = memory(app.pid)

        windows = Windows()
        # A user opens and closes the window many times a day: the figure is the worst of a few
        # rounds, each measured after the program released the window.
        after_rounds = []
        for round_number in range(args.window_rounds):
            # A second start asks the running one to show its window, and ends.
            subprocess.run([args.voxmere], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
            deadline = time.monotonic() + 15
            window = None
            while window is None and time.monotonic() < deadline:
                window = windows.find()
                time.sleep(0.1)
            if window is None:
                sys.exit("footprint bench: the main window did not appear")
            time.sleep(2.0)
            if round_number == 0:
                result["window_open_rss_mb"], result["window_open_pss_mb"] = memory(app.pid)
            _, offset = press.read_from(offset)
            windows.close(window)
            seen, offset = press.wait_for(offset, lambda m: m == "main window released", args.release_wait)
            result["window_released"] = any(m == "main window released" for _, m in seen)
            if not result["window_released"]:
                break
            time.sleep(args.settle_seconds)
            after_rounds.append(memory(app.pid))
        result["idle_after_window_wakeups_per_s"] = press.idle_wakeups(app.pid, args.idle_seconds)
        result["idle_after_window_rounds_rss_mb"] = [rss for rss, _ in after_rounds]
        if after_rounds:
            result["idle_after_window_rss_mb"], result["idle_after_window_pss_mb"] = max(after_rounds)
        result["threads"] = len(os.listdir(f"/proc/{app.pid}/task"))
    finally:
        press.stop(app)
        server.close()
    print(json.dumps(result))


if __name__ == "__main__":
    main()
