#!/usr/bin/env python3
"""Turns the raw results of bench/run.sh into one table and one JSON file.

usage: report.py RAW_DIR OUT_JSON
"""
import json
import os
import sys

raw, out = sys.argv[1], sys.argv[2]


def load(name):
    path = os.path.join(raw, name)
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def bench(doc, name):
    """Google Benchmark: real time of one named run, in ms."""
    for b in (doc or {}).get("benchmarks", []):
        if b.get("name", "").split("/iterations:")[0] == name or b.get("run_name", "").split("/iterations:")[0] == name:
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
            return b["real_time"] * scale, b
    return None, None


def cpu_seconds(name):
    try:
        with open(os.path.join(raw, name)) as f:
            user, system = f.read().split()[-2:]
            return float(user) + float(system)
    except (OSError, ValueError):
        return None


rows = []


def row(metric, figure, floor, target, limit, unit="ms", ratio_of="floor", note=""):
    """limit: the figure (or ratio) must be <= this. ratio_of 'floor' compares figure/floor."""
    ratio = None
    if figure is not None and floor not in (None, 0):
        ratio = figure / floor
    checked = ratio if ratio_of == "ratio" else figure
    met = None if checked is None else checked <= limit
    rows.append({"metric": metric, "figure": figure, "floor": floor, "ratio": ratio, "unit": unit,
                 "target": target, "met": met, "note": note})


asr = load("asr.json")
frame, _ = bench(asr, "AudioFrame/6400B")
deflate, _ = bench(asr, "BareDeflate/6400B")
row("audio frame encode (6400 B)", frame, deflate, "<= 1.05x bare deflate", 1.05, ratio_of="ratio")

footprint = load("footprint.json") or {}
row("start-up to listening (release build)", footprint.get("startup_ms"), None, "<= 250 ms", 250,
    note="process start -> the 'listening' log line, --background; median of %s starts, %.0f-%.0f ms" % (
        footprint.get("starts"), footprint.get("startup_min_ms", 0), footprint.get("startup_max_ms", 0))
    if footprint else "")
row("idle RSS, --background, window never opened", footprint.get("idle_background_rss_mb"), None, "<= 40 MB", 40,
    unit="MB", note="PSS %.1f MB" % (footprint.get("idle_background_pss_mb") or 0) if footprint else "")
row("idle RSS after the window was opened and closed", footprint.get("idle_after_window_rss_mb"), None, "<= 45 MB",
    45, unit="MB", note="worst of %d open-and-close rounds (%s MB); PSS %.1f MB; %.1f MB RSS while the window "
    "was open; %s threads" % (
        len(footprint.get("idle_after_window_rounds_rss_mb") or []),
        ", ".join("%.1f" % r for r in footprint.get("idle_after_window_rounds_rss_mb") or []),
        footprint.get("idle_after_window_pss_mb") or 0, footprint.get("window_open_rss_mb") or 0,
        footprint.get("threads")) if footprint else "")
row("idle wake-ups, --background (all threads)", footprint.get("idle_background_wakeups_per_s"), None, "0 /s", 0.1,
    unit="/s", note="voluntary context switches of every thread while idle")
row("idle wake-ups after the window closed", footprint.get("idle_after_window_wakeups_per_s"), None, "0 /s", 0.1,
    unit="/s")

figures = load("history_figures.json") or {}
records = figures.get("records", 10000)
row("history load at %d records" % records, figures.get("load_ms"), figures.get("load_floor_ms"),
    "<= 1.1x read + decode", 1.1, ratio_of="ratio",
    note="median of %s rounds turn about with the floor (read + decode of the same file)" % figures.get("load_rounds")
    if figures else "")
row("history update at %d records" % records, figures.get("update_ms"), figures.get("update_floor_ms"),
    "<= 1.2x encode + atomic write", 1.2, ratio_of="ratio",
    note="median of %s rounds turn about with the floor" % figures.get("update_rounds") if figures else "")

page = load("history_view.json") or {}
row("history view open at %d records" % page.get("records", 10000), page.get("open_ms"), page.get("open_floor_ms"),
    "<= 50 ms", 50, note="floor: the page opened on an empty history; median of %s rounds" % page.get("open_rounds")
    if page else "")
row("history scroll to the end and back: longest frame (CPU)", page.get("scroll_frame_cpu_max_ms"),
    page.get("scroll_frame_median_ms"), "<= 16 ms", 16,
    note="%s wheel steps, each a scroll and a full repaint, in the GUI thread's CPU time; floor column: the median "
         "frame" % page.get("scroll_frames") if page else "")
row("history scroll to the end and back: longest frame (wall)", page.get("scroll_frame_max_ms"),
    page.get("scroll_frame_median_ms"), "<= 16 ms", 16,
    note="%s of %s frames over 16 ms by the wall clock (%s by CPU time): the rest is other processes' turn on "
         "the shared cores" % (page.get("scroll_frames_over_16ms"), page.get("scroll_frames"),
                               page.get("scroll_frames_cpu_over_16ms")) if page else "")

_, start = bench(load("audio_start.json"), "startToFirstConvertedBytes")
first_bytes = start.get("first_bytes_ms") if start else None
stream_ready = start.get("stream_ready_ms") if start else None

press = load("press.json") or {}
program = press.get("press_to_recorder_started_ms")
row("first press after start -> recorder started", press.get("first_press_to_recorder_started_ms"), None, "<= 10 ms",
    10, note="card shown %.1f ms after the key (after the settings' first save, which writes any keyring item still "
    "missing)" % (press.get("first_press_to_overlay_ms") or 0) if press else "")
quiet = press.get("quiet_first_presses_ms") or []
row("first press after a quiet start -> recorder started", press.get("quiet_first_press_to_recorder_started_ms"),
    None, "<= 10 ms", 10, note="--background, no window ever shown; median of %d starts (%s ms); card shown %.1f ms after the key" % (
        len(quiet), ", ".join("%.1f" % q for q in quiet), press.get("quiet_first_press_to_overlay_ms") or 0)
    if quiet else "")
row("press -> recorder started (program time)", program, None, "<= 10 ms", 10,
    note="monitor %.1f / coordinator %.1f / recorder started %.1f ms; card %+.1f ms from it; X delivery %.1f ms before" % (
        0.0, press.get("monitor_to_coordinator_ms", 0), press.get("coordinator_to_recorder_started_ms", 0),
        press.get("recorder_to_overlay_ms", 0), press.get("send_to_monitor_ms", 0)) if press else "")
if program is not None and first_bytes is not None and stream_ready is not None:
    # After the recorder is started, the first audio comes as fast as for a bare start: the
    # server's own latency, measured by the audio benchmark in this run.
    first_audio = program + (first_bytes - stream_ready)
    row("press -> first captured audio", first_audio, first_bytes, "within the server's latency (~50 ms)",
        first_bytes * 1.25 if first_bytes else 0,
        note="floor: start() -> first converted bytes of a bare recorder")
other = load("other_audio.json") or {}
row("other audio: capture start -> playing player paused", other.get("pause_latency_ms"), None, "<= 300 ms", 300,
    note="mpv with MPRIS; median of %d, worst %.1f ms" % (other.get("samples", 0), other.get("pause_latency_max_ms") or 0)
    if other else "")
row("press -> recorder started, 暂停播放 on (mpv playing)", other.get("press_to_recorder_started_ms"),
    other.get("press_to_recorder_started_floor_ms"), "<= 10 ms, ~1x the press with 不处理", 10,
    note="floor: the same presses with 不处理; card shown %.1f ms (floor %.1f ms) after the key" % (
        other.get("press_to_overlay_ms") or 0, other.get("press_to_overlay_floor_ms") or 0) if other else "")
row("idle wake-ups, window open (press bench)", press.get("idle_wakeups_per_s"), None, "0 /s from our own timers", 0.1,
    unit="/s", note="context switches of every thread while idle")
row("resident memory, window open (press bench)", press.get("idle_rss_mb"), None, "<= 60 MB", 60, unit="MB")

capture = cpu_seconds("capture_time.txt")
parec = cpu_seconds("parec_time.txt")
# 30 s side by side: the CPU times come in 10 ms ticks, so a shorter run is within a tick of either side.
row("capture CPU per minute of audio", capture * 2 if capture is not None else None,
    parec * 2 if parec is not None else None, "<= parec on the same source", 1.0, unit="s", ratio_of="ratio",
    note="30 s of capture beside 30 s of parec")

settings = load("settings.json") or {}
row("settings page: GUI time per key", settings.get("settings_key_ms"), settings.get("bare_key_ms"), "< 1 ms", 1.0,
    note="max %.2f ms over %s keys" % (settings.get("settings_key_max_ms", 0), settings.get("keys", 0)) if settings else "")
row("settings page: group movement while typing", settings.get("group_moved_px"), None, "0 px", 0, unit="px")
row("settings page: probes while typing", settings.get("probes_while_typing"), None, "0", 0, unit="")

paste = load("paste.json") or {}
delay = paste.get("delay_ms")
row("final transcript -> paste keystroke", paste.get("transcript_to_paste_ms"), paste.get("delay_timer_ms"),
    "<= delay + 2 ms", (delay + 2) if delay is not None else 0,
    note="delay %s ms; floor: the delay timer alone" % delay if paste else "")

for name, label in (("stall_fcitx5.json", "fcitx5 answering"), ("stall_held_fcitx5.json", "fcitx5 hung"),
                    ("stall_silent_clipboard_owner.json", "clipboard owner hung")):
    stall = load(name) or {}
    row("GUI-thread stall during a dictation, " + label, stall.get("longest_stall_ms"),
        stall.get("idle_longest_stall_ms"), "<= 16 ms", 16,
        note="longest per dictation %s ms over %s dictations; floor: the idle loop in the same run" % (
            ", ".join("%.1f" % v for v in stall.get("stall_per_dictation_ms", [])), stall.get("dictations"))
        if stall else "")

dictations = load("dictation_footprint.json") or {}
if dictations:
    before = dictations.get("idle_before_rss_mb")
    row("idle RSS, --background, 30 s after a dictation", dictations.get("idle_after_one_rss_mb"), before,
        "<= 45 MB", 45, unit="MB", note="floor: the same process before any dictation; card released: %s" % (
            dictations.get("card_released")))
    few, many = dictations.get("few"), dictations.get("many")
    few_rss, many_rss = dictations.get("after_few_rss_mb"), dictations.get("after_many_rss_mb")
    row("RSS growth from %s to %s dictations, one process" % (few, many),
        many_rss - few_rss if many_rss is not None and few_rss is not None else None, None, "<= +2 MB", 2.0, unit="MB",
        note="%.1f MB after %s, %.1f MB after %s; recordings in the history: %s and %s" % (
            few_rss or 0, few, many_rss or 0, many, dictations.get("after_few_recordings"),
            dictations.get("after_many_recordings")))
    for what in ("open_files", "threads"):
        a, b = dictations.get("after_few_" + what), dictations.get("after_many_" + what)
        row("%s after %s dictations minus after %s" % (what.replace("_", " "), many, few),
            b - a if a is not None and b is not None else None, None, "unchanged", 0, unit="",
            note="%s after %s, %s after %s" % (a, few, b, many))
    presses = dictations.get("after_release_presses_ms") or []
    row("first press after a released card -> recorder started",
        dictations.get("after_release_press_to_recorder_started_ms"), None, "<= 10 ms", 10,
        note="the worst of %d (%s ms)" % (len(presses), ", ".join("%.1f" % p for p in presses)))


def fmt(value, unit):
    if value is None:
        return "-"
    return ("%.3f" % value if abs(value) < 10 else "%.1f" % value) + (" " + unit if unit else "")


header = ("metric", "figure", "floor", "ratio", "target", "result")
table = [header] + [(r["metric"], fmt(r["figure"], r["unit"]), fmt(r["floor"], r["unit"]),
                     "-" if r["ratio"] is None else "%.3fx" % r["ratio"], r["target"],
                     "n/a" if r["met"] is None else ("met" if r["met"] else "MISSED")) for r in rows]
widths = [max(len(str(line[i])) for line in table) for i in range(len(header))]
for line in table:
    print("  ".join(str(cell).ljust(width) for cell, width in zip(line, widths)))
for r in rows:
    if r["note"]:
        print("  %s: %s" % (r["metric"], r["note"]))

try:
    with open("/proc/loadavg") as f:
        load_average = f.read().split()[:3]
except OSError:
    load_average = []
if load_average:
    print("  load average at the end of the run: %s (2 cores shared with other work inflate every figure)"
          % " ".join(load_average))

os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
with open(out, "w") as f:
    json.dump({"rows": rows, "load_average": load_average, "raw": {name: load(name) for name in sorted(os.listdir(raw)) if name.endswith(".json")}},
              f, indent=2)
print("bench: results written to %s" % out)
