#!/usr/bin/python3
"""solvanta-cli against an independent reader: astropy for FITS, numpy for the numbers.

Runs every command on the real files of the shared data folder and on files this script
generates itself, and compares shapes, axes, start times, statistics and combined
samples with what astropy and numpy compute from the same files.
"""
import argparse
import gzip
import os
import shutil
import sys
import tempfile

import numpy as np
from astropy.io import fits

from common import check, close, reduce_ref, run, run_json, summary


def agrees(a, b, rel=1e-9):
    """Equal to rel of b, and to rel absolutely where |b| is below 1 (a mean near zero)."""
    return close(a, b, rel, floor=1.0)


def physical(path):
    """Image as float64 physical values, computed from the stored numbers."""
    with fits.open(path, do_not_scale_image_data=True) as h:
        raw = np.asarray(h[0].data, dtype=np.float64)
        bz = float(h[0].header.get("BZERO", 0.0))
        bs = float(h[0].header.get("BSCALE", 1.0))
    return bz + bs * raw


def axes(path):
    with fits.open(path) as h:
        t = h[1].data
        names = {n.lower(): n for n in t.columns.names}
        return (np.asarray(t[names["frequency"]][0], dtype=np.float64),
                np.asarray(t[names["time"]][0], dtype=np.float64))


def ut_start(path):
    try:
        v = fits.getheader(path)["TIME-OBS"]
        hh, mm, ss = v.split(":")
        return int(hh) * 3600 + int(mm) * 60 + float(ss)
    except Exception:
        return None


def check_info(cli, path):
    name = os.path.basename(path)
    j = run_json(cli, "info", path)
    data = physical(path)
    freqs, time = axes(path)
    check(j["file"] == name, f"info file {name}")
    check(j["rows"] == data.shape[0] and j["columns"] == data.shape[1], f"info shape {name}")
    check(j["freq_first"] == freqs[0] and j["freq_last"] == freqs[-1], f"info freqs {name}")
    check(j["time_first"] == time[0] and j["time_last"] == time[-1], f"info time {name}")
    check(agrees(j["ut_start_sec"], ut_start(path)), f"info ut_start_sec {name}: {j['ut_start_sec']} vs {ut_start(path)}")
    check(agrees(j["min"], float(data.min())) and agrees(j["max"], float(data.max())), f"info min/max {name}")
    pieces = name.split("_")
    if len(pieces) >= 4:
        expect = [pieces[0], pieces[1], pieces[2], pieces[3].split(".")[0]]
    else:
        expect = [None] * 4
    check([j["station"], j["date"], j["time"], j["focus"]] == expect, f"info name pieces {name}")


def check_reduce(cli, path, low, high, tmp):
    name = os.path.basename(path)
    out = os.path.join(tmp, "reduced.fit")
    j = run_json(cli, "reduce", path, "--low", str(low), "--high", str(high), "--out", out)
    ref = reduce_ref(physical(path), low, high)
    what = f"reduce {name} [{low},{high}]"
    check(j["rows"] == ref.shape[0] and j["columns"] == ref.shape[1], what + " shape")
    check(agrees(j["min"], float(ref.min())), what + f" min {j['min']} vs {ref.min()}")
    check(agrees(j["max"], float(ref.max())), what + f" max {j['max']} vs {ref.max()}")
    check(agrees(j["mean"], float(ref.mean())), what + f" mean {j['mean']} vs {ref.mean()}")
    written = fits.getdata(out)
    check(written.shape == ref.shape and np.allclose(written, ref, rtol=0, atol=1e-12), what + " --out samples")
    f_in, t_in = axes(path)
    f_out, t_out = axes(out)
    check(np.array_equal(f_in, f_out) and np.array_equal(t_in, t_out), what + " --out axes")
    check(agrees(ut_start(out), ut_start(path), 1e-6), what + " --out TIME-OBS")


def check_combine(cli, paths, mode, tmp):
    out = os.path.join(tmp, "combined.fit")
    j = run_json(cli, "combine", *paths, "--out", out)
    what = f"combine {[os.path.basename(p) for p in paths]}"
    check(j["mode"] == mode, what + f" mode {j['mode']}")
    if mode == "time":
        order = sorted(paths, key=lambda p: os.path.basename(p).split("_")[2])
        data, t = join_at_true_times(order)
        freqs = axes(order[0])[0]
        s = os.path.basename(order[0]).split("_")
        name = f"{s[0]}_{s[1]}_combined_time"
        first = order[0]
    else:
        data = np.concatenate([physical(p) for p in paths], axis=0)
        freqs = np.concatenate([axes(p)[0] for p in paths])
        t = axes(paths[0])[1]
        s = os.path.basename(paths[0]).split("_")
        name = f"{s[0]}_{s[1]}_{s[2]}_freq_combined"
        first = paths[0]
    written = physical(out)
    f_out, t_out = axes(out)
    check(j["filename"] == name, what + f" filename {j['filename']}")
    check(j["rows"] == data.shape[0] and j["columns"] == data.shape[1], what + " shape")
    check(written.shape == data.shape and np.array_equal(written, data), what + " samples identical")
    check(np.array_equal(f_out, freqs), what + " frequencies")
    check(np.array_equal(t_out, t), what + " time axis")
    check(agrees(j["ut_start_sec"], ut_start(first)), what + " ut_start_sec")


def start_of(path):
    """A recording's start: its TIME-OBS, else the HHMMSS of its name."""
    ut = ut_start(path)
    if ut is not None:
        return ut
    hhmmss = os.path.basename(path).split("_")[2]
    return int(hhmmss[:2]) * 3600 + int(hhmmss[2:4]) * 60 + int(hhmmss[4:6])


def join_at_true_times(order):
    """Files joined along time: each later one follows one of its own steps after the
    joined axis, unless its start lies more than 1.5 steps from there; then it stands at
    its start. Its samples at or before the joined axis's end are left out."""
    data = physical(order[0])
    t = axes(order[0])[1].copy()
    first = start_of(order[0])
    for p in order[1:]:
        tp = axes(p)[1]
        step = tp[1] - tp[0]
        shift = t[-1] + step
        at = start_of(p) - first
        if abs(at - shift) > 1.5 * abs(step):
            shift = at
        keep = tp + shift > t[-1]
        t = np.concatenate([t, (tp + shift)[keep]])
        data = np.concatenate([data, physical(p)[:, keep]], axis=1)
    return data, t


def check_true_times(cli, tmp, rng):
    """Two quarter hours of one receiver with a 300 s hole between them: the hole stays a
    hole in the written file, in probe and in render; the later file's samples keep
    their own times."""
    freqs = np.linspace(90, 10, 30)
    time = np.arange(1200) * 0.25  # five minutes each
    a = rng.integers(0, 256, size=(30, 1200), dtype=np.uint8)
    b = rng.integers(0, 256, size=(30, 1200), dtype=np.uint8)
    first = write_generated(os.path.join(tmp, "HOLE_20250103_025000_01.fit"), a, freqs, time, time_obs="02:50:00.000")
    later = write_generated(os.path.join(tmp, "HOLE_20250103_030000_01.fit"), b, freqs, time, time_obs="03:00:00.000")
    out = os.path.join(tmp, "hole.fit")
    j = run_json(cli, "combine", later, first, "--out", out)
    t_out = axes(out)[1]
    check(np.array_equal(t_out, np.concatenate([time, time + 600.0])), "a hole: the later file at its true times")
    check(np.array_equal(physical(out), np.concatenate([a, b], axis=1)), "a hole: only real samples written")
    check(j["gaps"] == [{"after": 299.75, "length": 300.0}], f"combine names the hole: {j['gaps']}")
    # After the hole probe gives the later file's own sample, as reading that file alone.
    alone = run_json(cli, "probe", later, "--time", "50.3", "--freq", "42.1")
    joined = run_json(cli, "probe", first, later, "--time", "650.3", "--freq", "42.1")
    check(joined["time"] == alone["time"] + 600 and joined["column"] == alone["column"] + 1200
          and joined["row"] == alone["row"] and joined["intensity"] == alone["intensity"],
          f"probe after the hole reads the later file: {joined} vs {alone}")
    code, outp, err = run(cli, "probe", first, later, "--time", "450", "--freq", "42.1")
    check(code == 1 and err.startswith("error: ") and "450" in err and outp == "",
          f"probe inside the hole fails clearly: {code} {err!r}")
    # Three files that follow on keep the stitched axis to the last digit.
    parts = []
    for k, hhmmss in enumerate(["040000", "040500", "041000"]):
        parts.append(write_generated(os.path.join(tmp, f"ON_20250103_{hhmmss}_01.fit"), a, freqs, time,
                                     time_obs=f"04:{5 * k:02d}:00.010"))
    run_json(cli, "combine", *parts, "--out", out)
    stitched = np.concatenate([time, time + 300.0, time + 600.0])
    check(np.array_equal(axes(out)[1], stitched), "files that follow on: the stitched axis")


def check_receivers(cli, callisto, tmp):
    """Receivers at their own spacing; one band recorded twice is refused; the first
    receiver covers an overlap."""
    m59, m60, m61 = (os.path.join(callisto, f"MRO_20180819_024000_{r}.fit.gz") for r in ("59", "60", "61"))
    code, outp, err = run(cli, "combine", m59, m60, "--out", os.path.join(tmp, "never.fit"))
    check(code == 1 and "MRO_20180819_024000_59 and MRO_20180819_024000_60 record the same 50.0\u2013846.2 MHz band; "
          "open them one at a time" in err, f"one band twice is refused: {code} {err!r}")
    code, outp, err = run(cli, "probe", m59, m60, "--time", "10", "--freq", "300")
    check(code == 1 and "record the same" in err, f"probe refuses one band twice: {code} {err!r}")
    # Midway between two of receiver 59's channels: one of those two.
    f59 = np.unique(axes(m59)[0])
    wrong = []
    for k in range(0, len(f59) - 1, 4):  # every fourth pair keeps the run short
        lo, hi = f59[k], f59[k + 1]
        if lo < 114 or hi - lo > 3 * np.median(np.diff(f59)):
            continue  # under receiver 61, or 59's own gap
        got = run_json(cli, "probe", m59, m61, "--time", "10", "--freq", repr(float((lo + hi) / 2)))
        if got["freq"] not in (lo, hi) or got.get("receiver") != "59":
            wrong.append((lo, hi, got))
    check(not wrong, f"probe between receiver 59's channels: {wrong[:3]}")
    # 61 (5-114 MHz) and 62 (45-120 MHz) of one quarter hour: 61 shows across the overlap.
    # (Both in one folder: a selection is read in the order of its full paths.)
    m61 = shutil.copy(m61, os.path.join(tmp, os.path.basename(m61)))
    m62 = os.path.join(tmp, "MRO_20180819_024000_62.fit.gz")
    with fits.open(os.path.join(callisto, "MRO_20180819_030000_62.fit.gz")) as h:
        h[0].header["TIME-OBS"] = fits.getheader(m61)["TIME-OBS"]
        h.writeto(m62, overwrite=True)
    for f, receiver in [(46.0, "61"), (80.0, "61"), (113.5, "61"), (118.0, "62")]:
        got = run_json(cli, "probe", m61, m62, "--time", "10", "--freq", repr(f))
        check(got.get("receiver") == receiver, f"61 + 62 at {f} MHz shows receiver {receiver}: {got}")


def shown_rows(receivers):
    """For every row of receivers stacked in order, the row its own frequency shows: the
    first receiver covers what it spans (each channel reaching midway to its neighbours,
    half its inner spacing beyond its ends); a later receiver's channel under it shows
    the earlier receiver's channel there, else the first row of its own value."""
    shown, covering, offset = [], [], 0
    for f in receivers:
        u = np.unique(f)
        d = np.diff(u)
        m = np.median(d) if len(d) else 1.0
        lo = np.empty(len(u))
        hi = np.empty(len(u))
        for k in range(len(u)):
            below_gap = k == 0 or d[k - 1] > 3 * m
            above_gap = k == len(u) - 1 or d[k] > 3 * m
            lone = below_gap and above_gap
            lo[k] = u[k] - (m if lone else d[k]) / 2 if below_gap else (u[k - 1] + u[k]) / 2
            hi[k] = u[k] + (m if lone else d[k - 1]) / 2 if above_gap else (u[k] + u[k + 1]) / 2
        for i, v in enumerate(f):
            owner = next((c for c in covering if np.any((c[1] <= v) & (v < c[2]))), None)
            if owner is None:
                shown.append(offset + int(np.flatnonzero(f == v)[0]))
            else:
                u2, lo2, hi2, f2, off2 = owner
                k = int(np.flatnonzero((lo2 <= v) & (v < hi2))[0])
                shown.append(off2 + int(np.flatnonzero(f2 == u2[k])[0]))
        covering.append((u, lo, hi, f, offset))
        offset += len(f)
    return shown


def check_probe(cli, paths, tmp):
    """probe at every channel's own frequency returns the channel shown there (shown_rows)
    and its sample as astropy reads it; gaps hold nothing."""
    data = np.concatenate([physical(p) for p in paths], axis=0)
    freqs = np.concatenate([axes(p)[0] for p in paths])
    rows = shown_rows([axes(p)[0] for p in paths])
    t = axes(paths[0])[1]
    what = f"probe {[os.path.basename(p) for p in paths]}"
    rng = np.random.default_rng(5)
    factor = 2500.0 / 255.0 / 25.4
    reduced = reduce_ref(data, -5, 20)
    wrong = 0
    for i in range(len(freqs)):
        j = int(rng.integers(0, len(t)))
        first = rows[i]
        args = [*paths, "--time", repr(float(t[j])), "--freq", repr(float(freqs[i]))]
        if i % 50 == 7:
            got = run_json(cli, "probe", *args, "--low", "-5", "--high", "20")
            expect = reduced[first, j] / factor  # noise-reduced values shown in digits
            ok = agrees(got["intensity"], float(expect), 1e-12) and got["unit"] == "Digits"
            got_db = run_json(cli, "probe", *args, "--low", "-5", "--high", "20", "--db")
            ok = ok and got_db["intensity"] == float(reduced[first, j]) and got_db["unit"] == "dB"
        elif i % 50 == 8:
            got = run_json(cli, "probe", *args, "--db")
            ok = got["intensity"] == float(data[first, j]) * 2500.0 / 255.0 / 25.4
        else:
            got = run_json(cli, "probe", *args)
            ok = got["intensity"] == float(data[first, j]) and got["unit"] == "Digits"
        ok = ok and got["row"] == first and got["column"] == j and got["freq"] == float(freqs[first])
        ok = ok and got["time"] == float(t[j])
        if not ok:
            wrong += 1
            if wrong <= 5:
                print(f"  row {i} ({freqs[i]} MHz), column {j}: {got}, expected row {first}, {data[first, j]}")
    check(wrong == 0, what + f": {wrong} of {len(freqs)} channels answered wrongly")


def check_probe_gap(cli, path):
    """A frequency in a gap wider than three median steps has no channel."""
    freqs = np.unique(axes(path)[0])
    steps = np.diff(freqs)
    k = int(np.argmax(steps))
    check(steps[k] > 3 * np.median(steps), f"{os.path.basename(path)} has a gap")
    code, out, err = run(cli, "probe", path, "--time", "10", "--freq", repr(float(freqs[k] + steps[k] / 2)))
    check(code == 1 and err.startswith("error: ") and out == "", f"probe in a gap fails clearly: {code} {err!r}")
    j = run_json(cli, "probe", path, "--time", "10", "--freq", repr(float(freqs[k + 1])))
    check(j["freq"] == float(freqs[k + 1]), f"probe beside the gap: {j}")


def check_written_files(cli, path, tmp):
    """reduce --out through a link, into a private file, into a read-only file, under a
    250-byte name and as .fit.gz."""
    name = os.path.basename(path)
    ref = reduce_ref(physical(path), -5, 20)
    real_dir = os.path.join(tmp, "real")
    os.makedirs(real_dir, exist_ok=True)

    def fresh(p, mode):
        with open(p, "wb") as fh:
            fh.write(b"old")
        os.chmod(p, mode)

    cases = []
    fresh(os.path.join(real_dir, "linked.fit"), 0o640)
    link = os.path.join(tmp, "link.fit")
    os.symlink(os.path.join("real", "linked.fit"), link)
    cases.append(("through a link", link, os.path.join(real_dir, "linked.fit"), 0o640))
    private = os.path.join(tmp, "private.fit")
    fresh(private, 0o600)
    cases.append(("private file", private, private, 0o600))
    long_name = os.path.join(tmp, "L" * 246 + ".fit")
    cases.append(("250-byte name", long_name, long_name, None))
    gz = os.path.join(tmp, "reduced [1].fit.gz")
    cases.append(("gzip", gz, gz, None))
    for what, out, real, mode in cases:
        code, _, err = run(cli, "reduce", path, "--out", out)
        check(code == 0, f"reduce {name} {what}: exit {code} {err!r}")
        written = fits.getdata(real)
        check(written.shape == ref.shape and np.allclose(written, ref, rtol=0, atol=1e-12), f"{what}: samples")
        if mode is not None:
            check(os.stat(real).st_mode & 0o7777 == mode, f"{what}: mode {oct(os.stat(real).st_mode & 0o7777)}")
    check(os.path.islink(link), "the link stays a link")
    with open(gz, "rb") as fh:
        check(fh.read(2) == b"\x1f\x8b", "--out x.fit.gz is gzip-compressed")
    check(not [p for p in os.listdir(tmp) if ".tmp" in p], "no temporary files left")

    read_only = os.path.join(tmp, "read_only.fit")
    fresh(read_only, 0o444)
    code, _, err = run(cli, "reduce", path, "--out", read_only)
    check(code == 1 and err.startswith("error: ") and "read-only" in err, f"read-only target refused: {code} {err!r}")
    with open(read_only, "rb") as fh:
        check(fh.read() == b"old" and os.stat(read_only).st_mode & 0o7777 == 0o444, "read-only target untouched")
    read_only_png = os.path.join(tmp, "read_only.png")
    fresh(read_only_png, 0o444)
    code, _, err = run(cli, "render", path, "--out", read_only_png)
    check(code == 1 and "read-only" in err, f"render refuses a read-only figure: {code} {err!r}")
    with open(read_only_png, "rb") as fh:
        check(fh.read() == b"old", "read-only figure untouched")


def write_generated(path, data, freqs, time, time_obs="10:15:00.500", lower_names=False, bzero=None, bscale=None):
    hdu = fits.PrimaryHDU(data)
    if time_obs is not None:
        hdu.header["TIME-OBS"] = time_obs
    cols = fits.ColDefs([
        fits.Column(name="time" if lower_names else "TIME", format=f"{len(time)}D8.3", array=[time]),
        fits.Column(name="frequency" if lower_names else "FREQUENCY", format=f"{len(freqs)}D8.3", array=[freqs]),
    ])
    hdul = fits.HDUList([hdu, fits.BinTableHDU.from_columns(cols)])
    if bzero is not None:
        hdul[0].scale("uint8", bzero=bzero, bscale=bscale)
    plain = path[:-3] if path.endswith(".gz") else path
    hdul.writeto(plain, overwrite=True)
    if path.endswith(".gz"):
        with open(plain, "rb") as src, gzip.open(path, "wb") as dst:
            shutil.copyfileobj(src, dst)
        os.remove(plain)
    return path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--data", required=True)
    a = ap.parse_args()
    cli = a.cli
    callisto = os.path.join(a.data, "callisto")
    real = sorted(os.path.join(callisto, f) for f in os.listdir(callisto))
    tmp = tempfile.mkdtemp(prefix="solvanta-cli-")
    try:
        # Files never seen before: random spectra of other shapes and layouts.
        rng = np.random.default_rng(20240716)
        gen = []
        for i, (rows, cols) in enumerate([(150, 2000), (100, 1200), (7, 3)]):
            data = rng.integers(0, 256, size=(rows, cols), dtype=np.uint8)
            freqs = np.sort(rng.uniform(45, 870, rows))[::-1]
            time = np.arange(cols) * 0.25 + (0.25 if i == 1 else 0.0)
            gen.append(write_generated(os.path.join(tmp, f"NEW-STATION_2025010{i}_101500_0{i}.fit.gz"), data,
                                       freqs, time, lower_names=(i == 0)))
        floats = rng.normal(120, 15, size=(20, 50)).astype(np.float32)
        gen.append(write_generated(os.path.join(tmp, "odd name.fit"), floats, np.linspace(400, 40, 20),
                                   np.arange(50) * 0.1, time_obs=None))
        seq = []
        base = rng.integers(0, 256, size=(30, 40), dtype=np.uint8)
        for k, hhmmss in enumerate(["235900", "233000", "234500"]):
            seq.append(write_generated(os.path.join(tmp, f"SEQ_20250102_{hhmmss}_01.fit"), base + k,
                                       np.linspace(90, 10, 30), np.arange(40) * 0.5, time_obs=f"{hhmmss[:2]}:{hhmmss[2:4]}:00.125"))

        for p in real + gen:
            check_info(cli, p)
        for p in [real[1], os.path.join(callisto, "GAURI_20151104_033000_59.fit"), gen[0], gen[3]]:
            for low, high in [(-5, 20), (0, 20), (19, 20), (-100, 100)]:
                check_reduce(cli, p, low, high, tmp)
        check_combine(cli, [os.path.join(callisto, f) for f in
                            ["GREENLAND_20240716_133442_62.fit.gz", "GREENLAND_20240716_130442_62.fit.gz",
                             "GREENLAND_20240716_131942_62.fit.gz"]], "time", tmp)
        check_combine(cli, [os.path.join(callisto, f) for f in
                            ["GAURI_20151104_033000_59.fit", "GAURI_20151104_034500_59.fit",
                             "GAURI_20151104_035959_59.fit"]], "time", tmp)
        check_combine(cli, [os.path.join(callisto, "MRO_20180819_024000_61.fit.gz"),
                            os.path.join(callisto, "MRO_20180819_024000_59.fit.gz")], "frequency", tmp)
        check_combine(cli, [os.path.join(callisto, "BIR_20151104_120000_01.fit.gz"),
                            os.path.join(callisto, "BIR_20151104_120000_04.fit.gz")], "frequency", tmp)
        check_combine(cli, seq, "time", tmp)
        check_probe(cli, [os.path.join(callisto, "BIR_20151104_120000_01.fit.gz"),
                          os.path.join(callisto, "BIR_20151104_120000_05.fit.gz")], tmp)
        check_probe_gap(cli, os.path.join(callisto, "MRO_20180819_024000_59.fit.gz"))
        check_true_times(cli, tmp, rng)
        check_receivers(cli, callisto, tmp)

        written = os.path.join(tmp, "written")
        os.makedirs(written)
        check_written_files(cli, real[1], written)

        # Failures: one line on standard error, exit 1; bad usage exits 2; no output file.
        out = os.path.join(tmp, "never.fit")
        code, stdout, err = run(cli, "combine", real[0], os.path.join(callisto, "BLEN7M_20110216_133009_24.fit.gz"),
                                "--out", out)
        check(code == 1 and err.startswith("error: ") and "cannot be combined" in err and stdout == "",
              f"combine of unrelated files fails clearly: {code} {err!r}")
        check(not os.path.exists(out), "failed combine writes nothing")
        no_freqs = write_generated(os.path.join(tmp, "NOFREQ_20250101_101500_01.fit"),
                                   rng.integers(0, 256, size=(4, 30), dtype=np.uint8), np.full(4, np.nan),
                                   np.arange(30) * 0.25)
        points = os.path.join(tmp, "never.csv")
        code, stdout, err = run(cli, "maxint", no_freqs, "--out", points)
        check(code == 1 and err.startswith("error: ") and "no finite frequency" in err and stdout == "",
              f"maxint without a finite frequency fails clearly: {code} {err!r}")
        check(not os.path.exists(points), "failed maxint writes nothing")
        code, _, err = run(cli, "info", os.path.join(tmp, "missing.fit"))
        check(code == 1 and err.startswith("error: ") and "missing.fit" in err, f"missing file: {code} {err!r}")
        for args in [["info"], ["reduce", real[0], "--low", "x"], ["frobnicate"], ["combine", real[0]],
                     ["probe", real[0], "--time", "1"], ["render", real[0], "--out", out, "--overview", "max"],
                     # The lower threshold lies below the upper one, as the sliders keep them.
                     ["reduce", real[0], "--low", "20", "--high", "20"], ["maxint", real[0], "--low", "30", "--out", out],
                     ["render", real[0], "--out", out, "--high", "-3"],
                     ["probe", real[0], "--time", "1", "--freq", "100", "--low", "5", "--high", "1"]]:
            code, _, err = run(cli, *args)
            check(code == 2 and err.startswith("error: "), f"usage error for {args}: {code}")
        code, _, err = run(cli, "render")
        check(code == 2 and "--overview mean|peak" in err and "solvanta-cli probe FILE..." in err,
              "render's usage names --overview, and probe is listed")
        return summary()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
