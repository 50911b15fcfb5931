#!/usr/bin/env python3
"""Runs the file, start-up, edit and play line benchmarks once (each case repeated,
medians taken) and prints every target beside its baseline from that run.

usage: bench/ratios.py [BUILD_DIR]   (default: build)
Baselines are the fastest plain ways measured in the same run.
"""
import json
import os
import statistics
import subprocess
import sys

build = sys.argv[1] if len(sys.argv) > 1 else "build"
env = dict(os.environ, QT_QPA_PLATFORM="offscreen")


def run(binary, filt, reps=3):
    out = subprocess.run([os.path.join(build, binary), "--benchmark_filter=" + filt, "--benchmark_format=json",
                          "--benchmark_repetitions=%d" % reps, "--benchmark_report_aggregates_only=false"],
                         env=env, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    runs = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        runs.setdefault(b["run_name"], []).append(b)
    return runs


def median(rows, key="real_time"):
    return statistics.median(r[key] for r in rows)


def fastest(runs, prefix):
    best = min((median(v), k) for k, v in runs.items() if k.startswith(prefix))
    return best


def line(what, value, base_name, base, target=None, unit="ms"):
    ratio = value / base
    verdict = "" if target is None else ("  ok" if ratio <= target else "  MISSED (target %.2fx)" % target)
    print("%-34s %9.1f %s   baseline %-58s %8.1f %s   ratio %.2fx%s" % (what, value, unit, base_name, base, unit,
                                                                      ratio, verdict))


# The start first: the save benchmarks leave the kernel writing back and
# freeing pages for a while, which the start would otherwise meet.
os.sync()
start = run("bench/shell/bench_shell_startup", "Hour|NoFile", reps=2)
paint = median(start["BM_StartupToFirstPaintHour/iterations:5/manual_time"], "first_paint_ms")
name, base = fastest(start, ("BM_PlainReadHour/", "BM_PlainReadHourNewProcess"))[::-1]
line("sl start to first paint", paint, name, base, 2.0)
name, base = fastest(start, "BM_PlainReadHourNewProcess")[::-1]
line("  beside the read in a new process", paint, name, base)
empty = median(start["BM_StartupToFirstPaintNoFile/iterations:5/manual_time"], "first_paint_ms")
name, read8 = fastest(start, "BM_PlainReadHourNewProcess/threads:8/")[::-1]
line("  what the file adds to no file's", paint - empty, name, read8, 1.3)
print("%-34s %9.1f ms" % ("  first paint with no file", empty))

paint8 = median(start["BM_StartupToFirstPaintHour8Bit/iterations:5/manual_time"], "first_paint_ms")
name, base = fastest(start, "BM_PlainReadHour8Bit")[::-1]
line("  the 8-bit mono hour", paint8, name, base)
rss8 = max(r["max_rss_MB"] for r in start["BM_StartupToFirstPaintHour8Bit/iterations:5/manual_time"])
samples8 = 44100 * 3600 / 1e6
print("%-34s %9.1f MB   limit 1.05 x %.1f MB of samples + 80 MB = %.1f MB%s" %
      ("  resident after its start", rss8, samples8, 1.05 * samples8 + 80, "  ok" if rss8 <= 1.05 * samples8 + 80
       else "  MISSED"))
rss = max(r["max_rss_MB"] for r in start["BM_StartupToFirstPaintHour/iterations:5/manual_time"])
samples = 44100 * 3600 * 4 / 1e6
print("%-34s %9.1f MB   limit 1.05 x %.1f MB of samples + 80 MB = %.1f MB%s" %
      ("resident after the start", rss, samples, 1.05 * samples + 80, "  ok" if rss <= 1.05 * samples + 80 else
       "  MISSED"))

# The same start and the saves taken from outside the installed program, on
# a private X server (bench/shell/OutsideBench.cpp); each repetition is one
# round of every case, the figures its counters.
if os.path.exists(os.path.join(build, "bench/shell/bench_outside")):
    os.sync()
    rows = run("bench/shell/bench_outside", "StartFromOutside", reps=5)["BM_StartFromOutside/iterations:1/manual_time"]
    outside, none = median(rows, "with_file_ms"), median(rows, "no_file_ms")
    read = min(median(rows, k) for k in rows[0] if k.startswith("plain_read_8_threads"))
    line("From outside: start to the pixels", outside, "8-thread plain read + the start with no file", read + none,
         2.0)
    line("  what the file adds to no file's", outside - none, "fastest 8-thread plain read, new process", read, 1.3)
    print("%-34s %9.1f ms   (in-process clock: %.1f ms with the file, %.1f ms without)" %
          ("  start with no file", none, paint, empty))
    if all("peer_with_file_ms" in r for r in rows):
        print("%-34s %9.1f ms   (mhWaveEdit, the same file and picture rule)" %
              ("  peer start to the pixels", median(rows, "peer_with_file_ms")))
    # The six-hour 96 kHz 24-bit file on the command line: the window at
    # once, Escape back to the start-up buffer, and the whole import.
    os.sync()
    rows = run("bench/shell/bench_outside", "LongImportFromOutside", reps=3)[
        "BM_LongImportFromOutside/iterations:1/manual_time"]
    window = median(rows, "window_ms")
    line("Long import: start to the window", window, "the start with no file, same run", median(rows, "no_file_ms"))
    print("%-34s %9.1f ms   target 500 ms%s" % ("  the same, against its target", window,
                                               "  ok" if window <= 500 else "  MISSED"))
    print("%-34s %9.1f ms   (to the start-up buffer's pixels again)" % ("  Escape during it", median(rows, "escape_ms")))
    print("%-34s %9.1f ms   (to the six hours drawn)" % ("  the whole import", median(rows, "imported_ms")))
    os.sync()
    rows = run("bench/shell/bench_outside", "SaveFromOutside", reps=5)["BM_SaveFromOutside/iterations:1/manual_time"]
    plains = {k[len("plain_"):-len("_ms")]: median(rows, k) for k in rows[0] if k.startswith("plain_")}
    best = min(plains, key=plains.get)
    cached = min((k for k in plains if not k.startswith("direct")), key=plains.get)
    for what, key in (("From outside: Ctrl+S to the file", "ctrl_s_ms"),
                      ("From outside: Save As, Enter to file", "save_as_ms")):
        line(what, median(rows, key), "fastest plain write+fsync+rename (%s)" % best, plains[best], 1.3)
        line("", median(rows, key), "  the same through the page cache (%s)" % cached, plains[cached])
    for key in sorted(k for k in rows[0] if k.startswith(("dd_", "copy_"))):
        line("  Ctrl+S beside " + key[:-3].replace("_", " "), median(rows, "ctrl_s_ms"), "the same bytes",
             median(rows, key))
    print("  plain ways (median ms): " + ", ".join("%s %.0f" % (k, v) for k, v in sorted(plains.items())))
else:
    print("bench_outside not built (libxtst-dev, libxdamage-dev): no figures from outside")

os.sync()
files = run("bench/core/file_bench", "-FirstSave")
# Each of its iterations starts three processes that idle for seconds: once.
files.update(run("bench/core/file_bench", "FirstSave", reps=1))
for fmt, what in (("stereo16", "16-bit stereo"), ("mono8", "8-bit mono")):
    reads = {k: v for k, v in files.items() if k.startswith("BM_PlainRead") and "/%s/" % fmt in k}
    name, base = fastest(reads, "BM_PlainRead")[::-1]
    line("Read (one hour, %s)" % what, median(files["BM_Read/%s/real_time" % fmt]), name, base, 1.3)
    writes = {k: v for k, v in files.items() if k.startswith(("BM_PlainWrite/%s/" % fmt, "BM_DirectWrite/%s/" % fmt))}
    name, base = fastest(writes, "BM_")[::-1]
    save = files["BM_Write/%s/iterations:6/manual_time" % fmt]
    line("Save (%s)" % what, median(save), name, base, 1.3)
    line("  the same", median(save), "page-cache plain write in its iterations", median(save, "plain_ms"))
    first = files["BM_FirstSave/%s/iterations:3/manual_time" % fmt]
    line("First save of a process (%s)" % what, median(first), "plain O_TRUNC overwrite, same situation",
         median(first, "plain_ms"), 1.3)
    print("%-34s %9.1f ms" % ("  plain write into a new file", median(first, "new_file_ms")))
shown = files["BM_WriteShowingProgress/stereo16/iterations:6/manual_time"]
line("Save with a progress handler", median(shown), "the save without, taken in turns", median(shown, "without_ms"))

os.sync()
edits = run("bench/edit/edit_bench",
             "^BM_(Undo)?(Delete|Reverse|Erase|Convert|Amplitude|Waveform|Memcpy|InsertTen|PasteTen|CopyTen|CopyAll|"
             "SaveShowing|Wavelength|CombineHours|GeneratorHour)")
whole = fastest(edits, "BM_MemcpyTouched/part:1")
half = fastest(edits, "BM_MemcpyTouched/part:2")
for op, base in [("DeleteMiddleHalf", half), ("UndoDelete", half), ("UndoReverse", whole), ("UndoErase", whole),
                 ("AmplitudeHalf", whole), ("UndoAmplitude", whole), ("UndoAmplitudeOneChannel", whole)]:
    key = "BM_%s/iterations:3/real_time" % op
    if key in edits:
        line(op, median(edits[key]), base[1], base[0], 1.5)
# The edits that write a whole channel or buffer of the hour on the threads:
# within 2x of a memcpy of the bytes each writes (8 threads, touched memory).
whole8 = (median(edits["BM_MemcpyTouched/part:1/threads:8/real_time"]), "BM_MemcpyTouched/part:1/threads:8")
twice8 = (median(edits["BM_MemcpyTouchedTwice/threads:8/real_time"]), "BM_MemcpyTouchedTwice/threads:8")
for what, key, base in [("Wavelength, magnitude 1", "BM_WavelengthWholeBuffer/1/iterations:3/real_time", whole8),
                        ("Wavelength, magnitude 2", "BM_WavelengthWholeBuffer/2/iterations:3/real_time", twice8),
                        ("Arithmetic of two hours (add)", "BM_CombineHours/type:1/iterations:4/real_time", whole8),
                        ("Arithmetic of two hours (multiply)", "BM_CombineHours/type:4/iterations:4/real_time", whole8),
                        ("Generator over the hour (sine)", "BM_GeneratorHour/kind:1/iterations:3/real_time", whole8),
                        ("Generator over the hour (square)", "BM_GeneratorHour/kind:2/iterations:3/real_time", whole8),
                        ("Generator over the hour (noise)", "BM_GeneratorHour/kind:4/iterations:3/real_time", whole8)]:
    if key in edits:
        line(what, median(edits[key]), base[1], base[0], 2.0)
# The edits of one channel of the two keep a one-channel copy, written in the
# same pass as the edit (the waveform's time is its generator's).
for op in ("ReverseWhole", "EraseWhole", "AmplitudeOneChannel", "WaveformOneChannel"):
    key = "BM_%s/iterations:3/real_time" % op
    if key in edits:
        line(op, median(edits[key]), whole[1], whole[0], None if op.startswith("Waveform") else 1.2)
convert = median(edits["BM_ConvertTo22050Mono/iterations:3/real_time"])
shown = median(edits["BM_ConvertTo22050MonoShowingProgress/iterations:3/real_time"])
print("%-34s %9.1f ms   target 500 ms%s" % ("format change to 22050 Hz mono", convert, "  ok" if convert <= 500 else
                                           "  MISSED"))
line("  the same showing its progress", shown, "the conversion without", convert)
# The display's own time inside the operation, timed call by call: its cost
# without the noise of comparing two timed runs.
for what, key in [("save", "BM_SaveShowingProgress/iterations:3/real_time"),
                  ("format change", "BM_ConvertTo22050MonoShowingProgress/iterations:3/real_time")]:
    share = max(r["display_share"] for r in edits[key]) * 100
    print("%-34s %9.3f %%   of the operation's time (%.1f reports)   target 2 %%%s" %
          ("progress display during the " + what, share, median(edits[key], "reports"), "  ok" if share <= 2 else
           "  MISSED"))
for op, target in (("DeleteMiddleHalf", 2.1), ("ConvertTo22050Mono", 2.1), ("ReverseWhole", 1.55),
                   ("EraseWhole", 1.55), ("AmplitudeOneChannel", 1.55), ("WaveformOneChannel", 1.55)):
    key = "BM_%s/iterations:3/real_time" % op
    if key not in edits:
        continue
    peak = max(r["peak_x_buffer"] for r in edits[key])
    print("%-34s %9.2f x the samples   target %.2f%s" % ("peak memory of " + op, peak, target, "  ok"
                                                         if peak <= target else "  MISSED"))
# Clipboard and clip figures: memcpy of the bytes each writes, in minutes of
# 16-bit mono (see bench/edit/EditBench.cpp).
for op, key, minutes in [("CopyAll", "BM_CopyAll/iterations:5/real_time", 60),
                         ("CopyTenMinutes", "BM_CopyTenMinutes/real_time", 10),
                         ("PasteTenMinutes", "BM_PasteTenMinutes/iterations:5/real_time", 20),
                         ("UndoPasteTenMinutes", "BM_UndoPasteTenMinutes/iterations:5/real_time", 20),
                         ("InsertTenMinutes after a load", "BM_InsertTenMinutes/0/iterations:4/real_time", 210),
                         ("InsertTenMinutes after an undo", "BM_InsertTenMinutes/1/iterations:4/real_time", 210),
                         ("UndoInsertTenMinutes", "BM_UndoInsertTenMinutes/iterations:4/real_time", 210)]:
    if key in edits:
        base = fastest(edits, "BM_MemcpyTouchedMinutes/minutes_mono:%d/" % minutes)
        line(op, median(edits[key]), base[1], base[0], 1.5)
# After a load the insert's new buffers are fresh memory: beside a memcpy into fresh memory too.
key = "BM_InsertTenMinutes/0/iterations:4/real_time"
if key in edits:
    base = fastest(edits, "BM_MemcpyFreshMinutes/minutes_mono:210/")
    line("  the same, fresh memory baseline", median(edits[key]), base[1], base[0])
# One change and its undo with a history of 50 levels beside the one toggling
# undo, in the same run (bench/edit/EditBench.cpp, BM_History*).
os.sync()
history = run("bench/edit/edit_bench", "History")
for op in ("Erase", "Reverse", "Amplitude", "DeleteBoth", "PasteTenMinutes"):
    toggle = "BM_History%s/levels:1/iterations:5/real_time" % op
    fifty = "BM_History%s/levels:50/iterations:5/real_time" % op
    if toggle in history and fifty in history:
        line("%s and its undo, 50 levels" % op, median(history[fifty]), "the same with the one toggling undo",
             median(history[toggle]), 1.2)
key = "BM_HistoryThreeChangesThenBack/iterations:2/real_time"
if key in history:
    print("%-34s %9.1f ms a change, %.1f ms an undo (each copy in fresh memory)" %
          ("  whole-channel erases into it", median(history[key], "change_ms"), median(history[key], "undo_ms")))
# The program's resident memory after it opened the hour, from outside
# (bench/shell/ResidentBench.cpp): every format within 1.05 x its samples + 80 MB.
resident = run("bench/shell/bench_shell_resident", "Resident", reps=1)
for key in sorted(resident):
    r = resident[key][0]
    what = key.split("/")[1:4]
    print("%-34s %9.1f MB   limit 1.05 x %.1f MB of samples + 80 MB = %.1f MB%s" %
          ("resident after opening, " + " ".join(w.split(":")[1] for w in what), r["rss_MB"], r["samples_MB"],
           r["limit_MB"], "  ok" if r["rss_MB"] <= r["limit_MB"] else "  MISSED"))

# Imports and Save As FLAC of the one-hour 44.1 kHz stereo file, beside sox
# doing the same (flac's own command line and sox's raw output for reference).
os.sync()
imports = run("bench/import/import_bench", ".", reps=2)
for what, ours, sox, others, target in [
        ("Import 24-bit WAV (one hour)", "BM_ImportWav24", "BM_SoxWav24To16", ["BM_SoxWav24To16Raw"], 0.3),
        ("Import FLAC (one hour, 24 bits)", "BM_ImportFlac", "BM_SoxFlacTo16", ["BM_SoxFlacTo16Raw", "BM_FlacDecode"],
         0.25),
        ("Import MP3 (one hour, VBR)", "BM_ImportMp3", "BM_SoxMp3To16", [], None),
        ("Import Ogg Vorbis (one hour)", "BM_ImportOgg", "BM_SoxOggTo16", [], None),
        ("Save As FLAC (one hour, 16 bits)", "BM_SaveFlac", "BM_SoxWavToFlac", ["BM_FlacEncode"], 0.5)]:
    value = median(imports[next(k for k in imports if k.startswith(ours + "/"))])
    base_key = next(k for k in imports if k.startswith(sox + "/"))
    line(what, value, base_key.split("/")[0], median(imports[base_key]), target)
    for other in others:
        key = next(k for k in imports if k.startswith(other + "/"))
        line("  the same beside", value, key.split("/")[0], median(imports[key]))
for what, key in [("24-bit WAV", "BM_ImportPeakWav24"), ("FLAC", "BM_ImportPeakFlac")]:
    rows = imports[next(k for k in imports if k.startswith(key + "/"))]
    peak = max(r["peak_MB"] for r in rows)
    samples = rows[0]["samples_MB"]
    limit = 1.1 * samples + 100
    print("%-34s %9.1f MB   limit 1.1 x %.1f MB of samples + 100 MB = %.1f MB%s" %
          ("peak memory of an import (%s)" % what, peak, samples, limit, "  ok" if peak <= limit else "  MISSED"))

# The play line: one move over the picture, beside moving the picture's bytes whole.
view = run("bench/view/view_bench", "PlayLineMove|MemcpyPicture|BlitPicture|RepaintViewport")
base, name = fastest(view, ("BM_MemcpyPicture", "BM_BlitPicture"))
for arg, what in (("0", "the fitted hour"), ("1", "ten minutes at zoom 1")):
    move = median(view["BM_PlayLineMove/%s" % arg])
    line("play line move (%s)" % what, move, name, base, unit="us")
    print("%-34s %9.1f us   target 1000 us%s" % ("  the same, against its target", move, "  ok" if move <= 1000 else "  MISSED"))
line("  whole viewport painted again", median(view["BM_RepaintViewport"]), name, base, unit="us")
