#!/usr/bin/env python3
"""Other programs' sound while recording: how soon a playing player is paused, and what the feature
costs the press.

Run inside the headless desktop (scripts/headless-desktop.sh). Plays a tone with mpv (its MPRIS
plug-in loaded) into a null sink of its own, starts the given voxmere with a speech key and a
recognition endpoint that never answers, and taps right Super through XTest: each tap starts a
recording, Escape ends it, which gives the player back.
Two rounds, turn about: with 录音时其他声音 = 暂停播放 (the default) and with 不处理, the floor.

From the diagnostic log's millisecond time stamps:
  pause latency    "audio recorder started" -> "other audio paused player=..." (mpv has answered
                   Pause, i.e. it is paused), checked against the player's own PlaybackStatus
  press            hotkey monitor's key-down -> "audio recorder started", and -> the card shown
Prints one JSON object with the medians (ms) on stdout.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import press_to_recording as press  # noqa: E402

XK_Escape = 0xFF1B


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=10)


def mpv_status(name):
    out = run("dbus-send", "--session", "--print-reply", "--dest=" + name, "/org/mpris/MediaPlayer2",
              "org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player",
              "string:PlaybackStatus").stdout
    for word in ("Playing", "Paused", "Stopped"):
        if '"%s"' % word in out:
            return word
    return ""


def mpv_name(pid):
    names = run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus.ListNames").stdout
    for token in names.split('"'):
        if token.startswith("org.mpris.MediaPlayer2.mpv"):
            owner = run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                        "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                        "string:" + token).stdout
            if ("uint32 %d" % pid) in owner:
                return token
    return None


def escape(xtest):
    code = xtest.x11.XKeysymToKeycode(xtest.display, XK_Escape)
    for down in (1, 0):
        xtest.xtst.XTestFakeKeyEvent(xtest.display, code, down, 0)
        xtest.x11.XSync(xtest.display, 0)


def write_settings(port, mode):
    config = os.path.join(os.environ.get("XDG_CONFIG_HOME", os.path.expanduser("~/.config")), "voxmere")
    os.makedirs(config, mode=0o700, exist_ok=True)
    with open(os.path.join(config, "settings.conf"), "w") as f:
        f.write("[General]\nhotkey=rightCommand\nhotkeyBehaviorVersion=3\n"
                f"endpoint=wss://127.0.0.1:{port}/api/v3/sauc/bigmodel_async\n"
                "historyFeatureIntroVersion=1\npolishFeatureIntroVersion=1\n")
        if mode != "pause":
            f.write(f"otherAudioWhileRecording={mode}\n")


def one_round(voxmere, xtest, port, mode, iterations, player):
    write_settings(port, mode)
    _, offset = press.read_from(0)
    app = subprocess.Popen([voxmere], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    presses, latencies = [], []
    try:
        _, offset = press.wait_for(offset, lambda m: m.startswith("listening choice="), 30)
        time.sleep(2.0)
        _, offset = press.read_from(offset)
        for _ in range(iterations):
            xtest.tap()
            seen, offset = press.wait_for(offset, lambda m: m.startswith("overlay recording shown"), 5)
            if mode == "pause":
                more, offset = press.wait_for(offset, lambda m: m.startswith("other audio paused"), 5)
                seen += more
                paused_seen = mpv_status(player) == "Paused"
            # Escape ends it at once, whatever its length: nothing waits for the recogniser.
            escape(xtest)
            more, offset = press.wait_for(offset, lambda m: m.startswith("recording cancelled"), 5)
            seen += more
            if mode == "pause":
                more, offset = press.wait_for(offset, lambda m: m.startswith("other audio resumed"), 5)
                seen += more
            stages = {}
            for when, message in seen:
                if message is None:
                    continue
                for key, prefix in (("recorder", "audio recorder started"), ("overlay", "overlay recording shown"),
                                    ("paused", "other audio paused")):
                    if message.startswith(prefix) and key not in stages:
                        stages[key] = when
                if "flagsChanged" in message and "isDown=true" in message and "monitor" not in stages:
                    stages["monitor"] = when
            if "monitor" in stages and "recorder" in stages and "overlay" in stages:
                presses.append({"recorder": (stages["recorder"] - stages["monitor"]).total_seconds() * 1000,
                                "overlay": (stages["overlay"] - stages["monitor"]).total_seconds() * 1000})
            if mode == "pause" and "paused" in stages and "recorder" in stages and paused_seen:
                latencies.append((stages["paused"] - stages["recorder"]).total_seconds() * 1000)
            time.sleep(0.4)
    finally:
        press.stop(app)
    return presses, latencies


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--voxmere", required=True)
    parser.add_argument("--iterations", type=int, default=12)
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()

    secret = subprocess.run(["secret-tool", "store", "--label=Voxmere bench", "service", "local.tarvek.Voxmere",
                             "account", "doubao-api-key"], input=b"bench-speech-key", capture_output=True)
    if secret.returncode != 0:
        sys.exit("other-audio bench: cannot store the speech key: " + secret.stderr.decode())
    work = tempfile.mkdtemp(prefix="voxmere-other-audio.")
    tone = os.path.join(work, "tone.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", tone, "synth", "120", "sine", "440", "vol", "0.3"],
                   check=True)
    module = run("pactl", "load-module", "module-null-sink", "sink_name=bench_media").stdout.strip()
    mpv = subprocess.Popen(["mpv", "--no-config", "--script=/usr/lib/mpv-mpris/mpris.so", "--no-video",
                            "--no-terminal", "--ao=pulse", "--audio-device=pulse/bench_media", "--loop-file=inf", tone],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server, port = press.silent_endpoint()
    xtest = press.XTest()
    try:
        player = None
        deadline = time.monotonic() + 15
        while player is None and time.monotonic() < deadline:
            player = mpv_name(mpv.pid)
            time.sleep(0.1)
        if player is None or mpv_status(player) != "Playing":
            sys.exit("other-audio bench: mpv did not show up playing on the session bus")
        with_feature, floor, latencies = [], [], []
        for _ in range(args.rounds):
            rows, lat = one_round(args.voxmere, xtest, port, "pause", args.iterations, player)
            with_feature += rows[1:]  # the first press after a start is timed by the press bench
            latencies += lat
            rows, _ = one_round(args.voxmere, xtest, port, "leave", args.iterations, player)
            floor += rows[1:]
    finally:
        server.close()
        mpv.kill()
        mpv.wait()
        if module:
            run("pactl", "unload-module", module)
    if not with_feature or not floor or not latencies:
        sys.exit("other-audio bench: no complete press was seen in the log")
    print(json.dumps({
        "samples": len(latencies),
        "pause_latency_ms": statistics.median(latencies),
        "pause_latency_max_ms": max(latencies),
        "press_to_recorder_started_ms": statistics.median(r["recorder"] for r in with_feature),
        "press_to_recorder_started_floor_ms": statistics.median(r["recorder"] for r in floor),
        "press_to_overlay_ms": statistics.median(r["overlay"] for r in with_feature),
        "press_to_overlay_floor_ms": statistics.median(r["overlay"] for r in floor),
    }))


if __name__ == "__main__":
    main()
