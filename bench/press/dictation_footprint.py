#!/usr/bin/env python3
"""What dictations leave behind in a running Voxmere, measured from outside.

Run inside the headless desktop (scripts/headless-desktop.sh). Starts `voxmere --background` (as
the login autostart does) with a speech key in the keyring and a local recognition endpoint that
takes the connection and says nothing until the recording ends, then hangs up; so every dictation
runs its whole course without waiting for a timeout: the tap starts a recording (card shown,
capture running from the virtual microphone), the second tap ends it, the recognition fails at
once, the recording is kept in the history with its audio and the card says what happened until
it hides.

  idle before     resident memory (RSS) 3 s after start-up, before any dictation
  idle after one  RSS 30 s after the first dictation ended (its card hidden and released by then)
  after 10 / 200  RSS, open files and threads once the card of the 10th and of the 200th dictation
                  was released, in the same process
  press after a released card
                  the key press (hotkey monitor line) to "audio recorder started", for the first
                  press after each release: the card is made afresh then, and capture must not
                  wait for it

Prints one JSON object on stdout.
"""
import argparse
import json
import os
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import press_to_recording as press  # noqa: E402


class HangingUpEndpoint:
    """Accepts connections and holds them silently while a recording runs; hang_up() closes them
    and every later one, until the next recording starts (listen())."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(16)
        self.port = self.server.getsockname()[1]
        self.lock = threading.Lock()
        self.held = []
        self.closing = False
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                connection = self.server.accept()[0]
            except OSError:
                return
            with self.lock:
                if self.closing:
                    connection.close()
                else:
                    self.held.append(connection)

    def listen(self):
        with self.lock:
            self.closing = False

    def hang_up(self):
        with self.lock:
            self.closing = True
            for connection in self.held:
                connection.close()
            self.held = []

    def close(self):
        self.hang_up()
        self.server.close()


def open_files(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def ended(message):
    return (message.startswith("pipeline error shown") or message.startswith("recording cancelled") or
            message.startswith("audio recorder failed") or message.startswith("paste posted"))


def dictate(xtest, endpoint, offset, hold_seconds):
    """One dictation; answers (press -> recorder started in ms or None, log offset)."""
    endpoint.listen()
    xtest.tap()
    seen, offset = press.wait_for(offset, lambda m: m.startswith("audio recorder started") or
                                  m.startswith("audio recorder failed"), 10)
    time.sleep(hold_seconds)
    xtest.tap()
    # The recording has ended (the log says so first): the service hangs up.
    _, offset = press.wait_for(offset, lambda m: m.startswith("audio recorder stopped"), 5)
    endpoint.hang_up()
    more, offset = press.wait_for(offset, ended, 30)
    if not any(m is not None and ended(m) for _, m in more):
        sys.exit("dictation footprint bench: a dictation did not end within 30 s")
    monitor = recorder = None
    for when, message in seen:
        if message is None:
            continue
        if monitor is None and "flagsChanged" in message and "isDown=true" in message:
            monitor = when
        elif recorder is None and message.startswith("audio recorder started"):
            recorder = when
    ms = (recorder - monitor).total_seconds() * 1000 if monitor and recorder else None
    return ms, offset


def wait_released(offset, timeout):
    # The diagnostic log is shared with every Voxmere on the machine (another engineer's test run,
    # say): the history's count of recordings below says how many dictations were this one's.
    seen, offset = press.wait_for(offset, lambda m: m == "overlay released", timeout)
    return any(m == "overlay released" for _, m in seen), offset


def recordings():
    """The recordings our history holds: each dictation leaves one, so the count says how many of
    the dictations were ours and complete, whatever else wrote to the shared log."""
    data = os.environ.get("XDG_DATA_HOME", os.path.expanduser("~/.local/share"))
    folder = os.path.join(data, "voxmere输入法")
    return sum(1 for _, _, files in os.walk(folder) for name in files if name.endswith(".wav"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--voxmere", required=True)
    parser.add_argument("--many", type=int, default=200)
    parser.add_argument("--few", type=int, default=10)
    parser.add_argument("--hold-seconds", type=float, default=0.5)
    parser.add_argument("--after-seconds", type=float, default=30.0)
    # The program's delay before a hidden card is released (20 s), the card's 3.5 s and some.
    parser.add_argument("--release-wait", type=float, default=40.0)
    parser.add_argument("--settle-seconds", type=float, default=3.0)
    args = parser.parse_args()

    secret = subprocess.run(["secret-tool", "store", "--label=Voxmere bench", "service", "local.tarvek.Voxmere",
                             "account", "doubao-api-key"], input=b"bench-speech-key", capture_output=True)
    if secret.returncode != 0:
        sys.exit("dictation footprint bench: cannot store the speech key: " + secret.stderr.decode())
    endpoint = HangingUpEndpoint()
    config = os.path.join(os.environ.get("XDG_CONFIG_HOME", os.path.expanduser("~/.config")), "voxmere")
    os.makedirs(config, mode=0o700, exist_ok=True)
    with open(os.path.join(config, "settings.conf"), "w") as f:
        f.write("[General]\nhotkey=rightCommand\nhotkeyBehaviorVersion=3\n"
                f"endpoint=wss://127.0.0.1:{endpoint.port}/api/v3/sauc/bigmodel_async\n")

    xtest = press.XTest()
    _, offset = press.read_from(0)
    # A first start shows what is new on its pages once; the figures are of a later start, as on
    # any day but the first.
    first_start = subprocess.Popen([args.voxmere, "--background"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
    _, offset = press.wait_for(offset, lambda m: m.startswith("listening choice="), 30)
    time.sleep(1.0)
    press.stop(first_start)
    _, offset = press.read_from(offset)
    app = subprocess.Popen([args.voxmere, "--background"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    result = {}
    after_release_presses = []
    try:
        _, offset = press.wait_for(offset, lambda m: m.startswith("listening choice="), 30)
        time.sleep(args.settle_seconds)
        result["idle_before_rss_mb"] = press.rss_mb(app.pid)

        _, offset = press.read_from(offset)
        _, offset = dictate(xtest, endpoint, offset, args.hold_seconds)
        ended_at = time.monotonic()
        released, offset = wait_released(offset, args.release_wait)
        result["card_released"] = released
        time.sleep(max(0.0, args.after_seconds - (time.monotonic() - ended_at)))
        result["idle_after_one_rss_mb"] = press.rss_mb(app.pid)

        count = 1
        for checkpoint, name in ((args.few, "few"), (args.many, "many")):
            first = True
            while count < checkpoint:
                ms, offset = dictate(xtest, endpoint, offset, args.hold_seconds)
                if first and ms is not None:
                    # The first press after the card was released: the card is made afresh.
                    after_release_presses.append(ms)
                first = False
                count += 1
            released, offset = wait_released(offset, args.release_wait)
            result["card_released"] = result["card_released"] and released
            time.sleep(args.settle_seconds)
            result[f"after_{name}_rss_mb"] = press.rss_mb(app.pid)
            result[f"after_{name}_open_files"] = open_files(app.pid)
            result[f"after_{name}_threads"] = threads(app.pid)
            result[f"after_{name}_recordings"] = recordings()
        result["few"], result["many"] = args.few, args.many
        result["after_release_presses_ms"] = after_release_presses
        result["after_release_press_to_recorder_started_ms"] = max(after_release_presses) if after_release_presses \
            else None
    finally:
        press.stop(app)
        endpoint.close()
    print(json.dumps(result))


if __name__ == "__main__":
    main()
