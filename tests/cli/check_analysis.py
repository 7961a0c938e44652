#!/usr/bin/python3
"""solvanta-cli maxint and fit against independent references.

A known power-law burst is drawn into a noisy spectrum and written as a CALLISTO file
with astropy. `maxint` must give the point set that numpy (noise reduction, argmax)
and matplotlib (even-odd lasso test) give, byte for byte; `fit` must give the power law
of scipy.optimize.curve_fit (MINPACK Levenberg-Marquardt) and every derived number to
1e-6 relative; the workbooks it writes are read back with openpyxl: a new one holds the
header and the row, an append adds one row to the active sheet of a workbook openpyxl
made and keeps everything else, and a failed append leaves the file as it was.
"""
import argparse
import csv
import io
import os
import re
import resource
import shutil
import signal
import sys
import tempfile
import warnings
import zipfile

import numpy as np
import openpyxl
from astropy.io import fits
from matplotlib.path import Path
from openpyxl.styles import Font, PatternFill
from openpyxl.workbook.defined_name import DefinedName
from scipy.optimize import curve_fit

from common import check, close, reduce_ref, run, run_json, summary

HEADER = ["Date", "Station", "Best_fit", "R_sq", "RMSE", "avg_freq", "avg_freq_err", "Avg_drift", "avg_drift_err",
          "start_freq", "start_freq_err", "initial_shock_speed", "initial_shock_speed_err", "initial_shock_height",
          "initial_shock_height_err", "avg_shock_speed", "avg_shock_speed_err", "avg_shock_height",
          "avg_shock_height_err", "avg_drift_abs"]


# --- references -------------------------------------------------------------------------

def write_callisto(path, data, freqs, time, time_obs="12:00:00.000"):
    hdu = fits.PrimaryHDU(data)
    hdu.header["TIME-OBS"] = time_obs
    cols = fits.ColDefs([
        fits.Column(name="TIME", format=f"{len(time)}D8.3", array=[time]),
        fits.Column(name="FREQUENCY", format=f"{len(freqs)}D8.3", array=[freqs]),
    ])
    fits.HDUList([hdu, fits.BinTableHDU.from_columns(cols)]).writeto(path, overwrite=True)


def lasso_ref(shape, freqs, time, polygon):
    """Mask at the samples' own places: every row at its channel's frequency, every
    column at its own time."""
    gx, gy = np.meshgrid(np.asarray(time, dtype=np.float64), np.asarray(freqs, dtype=np.float64))
    inside = Path(np.asarray(polygon)).contains_points(np.column_stack([gx.ravel(), gy.ravel()]))
    return inside.reshape(shape)


def points_csv(freqs_of_columns, times=None):
    """The point CSV: per column its time (by default channel x 0.25 s, the usual
    sampling) and the frequency of its brightest sample."""
    buf = io.StringIO(newline="")
    w = csv.writer(buf)
    w.writerow(["Time Channel", "Frequency (MHz)"])
    for ch, f in enumerate(freqs_of_columns):
        w.writerow([float(ch) * 0.25 if times is None else float(times[ch] - times[0]), float(f)])
    return buf.getvalue()


def fit_ref(t, f, harmonic):
    """Every number of the analysis, from curve_fit and numpy."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        popt, pcov = curve_fit(lambda t, a, b: a * t ** b, t, f, p0=(1, 1), maxfev=10000)
    a, b = popt
    sa, sb = np.sqrt(np.diag(pcov))
    p = a * t ** b
    r2 = 1 - np.sum((f - p) ** 2) / np.sum((f - f.mean()) ** 2)
    rmse = np.sqrt(np.mean((f - p) ** 2))
    d = a * b * t ** (b - 1)
    e = np.abs(d) * np.sqrt((sa / a) ** 2 + (sb / b) ** 2)
    sf = np.std(f - p)
    # Harmonic emission: the plasma frequency, its drift and their errors are half the
    # observed ones.
    g = 0.5 if harmonic else 1.0
    fp, dp = g * f, g * d
    L = np.log(fp ** 2 / 3.385)
    v = 13853221.38 * np.abs(dp) / (fp * L ** 2)
    R = 4.32 * np.log(10) / L
    # The starting point is the observed frequency nearest the 90th percentile for
    # either emission; the harmonic takes it at half that frequency, and the starting
    # frequency shown is half the percentile.
    p90 = np.percentile(f, 90)
    k = int(np.argmin(np.abs(f - p90)))
    start = p90 / 2 if harmonic else p90
    f0 = fp[k]
    L0 = np.log(f0 ** 2 / 3.385)
    n = len(f)

    def avg(x):
        return float(np.mean(x)), float(np.std(x) / np.sqrt(n))

    out = {"n": n, "a": a, "b": b, "sigma_a": sa, "sigma_b": sb, "r2": r2, "rmse": rmse,
           "start_freq": start, "start_freq_err": sf,
           "initial_shock_speed": v[k], "initial_shock_speed_err": 13853221.38 * g * e[k] / (f0 * L0 ** 2),
           "initial_shock_height": R[k], "initial_shock_height_err": abs(g * sf * 8.64 / (f0 * np.log(10) * L0))}
    for key, x in [("avg_freq", f), ("avg_drift", d), ("avg_shock_speed", v), ("avg_shock_height", R)]:
        out[key], out[key + "_err"] = avg(x)
    return {k: float(v) for k, v in out.items()}


def label_texts(j):
    """The analyser's labels for the numbers the CLI printed."""
    return {
        "equation": f"<b>f(t) = {j['a']:.2f} · t<sup>{j['b']:.2f}</sup></b>",
        "r2": f"R² = {j['r2']:.4f}",
        "rmse": f"RMSE = {j['rmse']:.4f}",
        "avg_freq": f"Average Frequency: <b>{j['avg_freq']:.2f} ± {j['avg_freq_err']:.2f}</b> MHz",
        "drift": f"Average Drift Rate: <b>{j['avg_drift']:.4f} ± {j['avg_drift_err']:.4f}</b> MHz/s",
        "start_freq": f"Starting Frequency: <b>{j['start_freq']:.2f} ± {j['start_freq_err']:.2f}</b> MHz",
        "initial_shock_speed": f"Initial Shock Speed: <b>{j['initial_shock_speed']:.2f} ± "
                               f"{j['initial_shock_speed_err']:.2f}</b> km/s",
        "initial_shock_height": f"Initial Shock Height: <b>{j['initial_shock_height']:.3f} ± "
                                f"{j['initial_shock_height_err']:.3f}</b> Rₛ",
        "avg_shock_speed": f"Average Shock Speed: <b>{j['avg_shock_speed']:.2f} ± {j['avg_shock_speed_err']:.2f}</b> km/s",
        "avg_shock_height": f"Average Shock Height: <b>{j['avg_shock_height']:.3f} ± "
                            f"{j['avg_shock_height_err']:.3f}</b> Rₛ",
    }


def extract_val_err(label):
    text = re.sub(r"<[^>]*>", "", label)
    text = re.sub(r"MHz|km/s|Rₛ|s|/", "", text).strip()
    text = text.split(":")[-1].strip()
    if "±" in text:
        value, error = text.split("±", 1)
        return value.strip(), error.strip()
    return text, ""


def expected_row(name, j):
    stem = name.split(".")[0]
    station = "UNKNOWN"
    from_list = ["BIR", "GREENLAND", "MRO"]  # the stations the names below use
    for s in from_list:
        if stem.lower().startswith(s.lower()):
            station = s
            break
    m = re.search(r"_(\d{8})_", stem)
    date = f"{m.group(1)[:4]}-{m.group(1)[4:6]}-{m.group(1)[6:]}" if m else "UNKNOWN"
    lab = label_texts(j)
    row = [date, station, re.sub(r"<[^>]*>", "", lab["equation"].replace("<sup>", "^")),
           lab["r2"].split("=")[-1].strip(), lab["rmse"].split("=")[-1].strip()]
    for key in ["avg_freq", "drift", "start_freq", "initial_shock_speed", "initial_shock_height", "avg_shock_speed",
                "avg_shock_height"]:
        row.extend(extract_val_err(lab[key]))
    row.append(abs(float(extract_val_err(lab["drift"])[0])))
    return row


def zip_entries(path):
    with zipfile.ZipFile(path) as z:
        return [(i.filename, z.read(i.filename)) for i in z.infolist()]


def sheet_values(ws):
    return [[c.value for c in row] for row in ws.iter_rows()]


# --- the checks -------------------------------------------------------------------------

def make_burst(tmp, rng):
    """A 200 x 3600 spectrum with a burst drifting as f = 20000 t^-0.9 from 100 s to 600 s."""
    ny, nx = 200, 3600
    freqs = np.linspace(870.0, 45.0, ny)
    time = np.arange(nx) * 0.25
    data = np.clip(rng.normal(110, 2.5, size=(ny, nx)), 0, 255)
    cols = np.arange(400, 2400)
    track = 20000.0 * time[cols] ** -0.9
    rows = np.argmin(np.abs(freqs[None, :] - track[:, None]), axis=1)
    data[rows, cols] += rng.uniform(50, 90, size=len(cols))
    data = np.clip(np.rint(data), 0, 255).astype(np.uint8)
    path = os.path.join(tmp, "BIR_20240101_120000_01.fit")
    write_callisto(path, data, freqs, time)
    # A free-hand lasso round the track, 1.4x above it and 0.7x below, with jitter.
    ts = np.linspace(95, 605, 60)
    upper = [(t + rng.normal(0, 0.3), 20000.0 * t ** -0.9 * 1.4 + rng.normal(0, 0.5)) for t in ts]
    lower = [(t + rng.normal(0, 0.3), 20000.0 * t ** -0.9 * 0.7 + rng.normal(0, 0.5)) for t in ts[::-1]]
    polygon = upper + lower
    lasso = os.path.join(tmp, "lasso.csv")
    with open(lasso, "w") as fh:
        fh.write("time,frequency\n")
        for t, f in polygon:
            fh.write(f"{t!r},{f!r}\n")
    return path, data, freqs, time, polygon, lasso


def check_maxint(cli, tmp, path, data, freqs, time, polygon, lasso):
    out = os.path.join(tmp, "points.csv")
    j = run_json(cli, "maxint", path, "--low", "-5", "--high", "100", "--lasso", lasso, "--out", out)
    reduced = reduce_ref(data.astype(np.float64), -5, 100)
    isolated = np.where(lasso_ref(data.shape, freqs, time, polygon), reduced, 0.0)
    expect = points_csv(freqs[np.argmax(isolated, axis=0)])
    with open(out, "rb") as fh:
        got = fh.read()
    check(j == {"points": data.shape[1], "out": out}, f"maxint JSON {j}")
    check(got == expect.encode(), "maxint --lasso CSV is byte for byte numpy's and matplotlib's")

    # Defaults -5 and 20 without a lasso.
    plain = os.path.join(tmp, "plain.csv")
    run_json(cli, "maxint", path, "--out", plain)
    with open(plain, "rb") as fh:
        got = fh.read()
    expect = points_csv(freqs[np.argmax(reduce_ref(data, -5, 20), axis=0)])
    check(got == expect.encode(), "maxint with the default thresholds")
    return out


def check_maxint_combined(cli, tmp, rng, data_dir):
    # Two recordings of one receiver that follow on are joined in time, as File > Open
    # does; a third after a hole keeps its own times.
    freqs = np.linspace(400.0, 100.0, 30)
    parts = [rng.integers(90, 140, size=(30, 50), dtype=np.uint8) for _ in range(3)]
    paths = []
    for part, hhmmss, start in zip(parts, ("120000", "120012", "121500"), ("12:00:00", "12:00:12.5", "12:15:00")):
        p = os.path.join(tmp, f"MRO_20240101_{hhmmss}_01.fit")
        write_callisto(p, part, freqs, np.arange(50) * 0.25, time_obs=start)
        paths.append(p)
    out = os.path.join(tmp, "joined.csv")
    j = run_json(cli, "maxint", *paths[1::-1], "--out", out)
    expect = points_csv(freqs[np.argmax(reduce_ref(np.concatenate(parts[:2], axis=1), -5, 20), axis=0)])
    with open(out, "rb") as fh:
        check(j["points"] == 100 and fh.read() == expect.encode(), "maxint of two files joined in time")
    run_json(cli, "maxint", *paths, "--out", out)
    times = np.concatenate([np.arange(100) * 0.25, 900.0 + np.arange(50) * 0.25])
    expect = points_csv(freqs[np.argmax(reduce_ref(np.concatenate(parts, axis=1), -5, 20), axis=0)], times)
    with open(out, "rb") as fh:
        check(fh.read() == expect.encode(), "maxint after a hole: the points carry their true times")
    if data_dir:
        real = os.path.join(data_dir, "callisto", "BIR_20110607_062400_10.fit")
        with fits.open(real) as h:
            raw = np.asarray(h[0].data, dtype=np.float64)
            real_freqs = np.asarray(h[1].data["FREQUENCY"][0], dtype=np.float64)
        run_json(cli, "maxint", real, "--out", out)
        with open(out, "rb") as fh:
            expect = points_csv(real_freqs[np.argmax(reduce_ref(raw, -5, 20), axis=0)])
            check(fh.read() == expect.encode(), "maxint of a real observation file")
        # Two real quarter hours joined in time: the joined axis runs on at 0.25 s.
        gauri = [os.path.join(data_dir, "callisto", f"GAURI_20151104_{t}_59.fit") for t in ("033000", "034500")]
        raws = []
        for g in gauri:
            with fits.open(g) as h:
                raws.append(np.asarray(h[0].data, dtype=np.float64))
                gauri_freqs = np.asarray(h[1].data["FREQUENCY"][0], dtype=np.float64)
        run_json(cli, "maxint", *gauri, "--out", out)
        with open(out, "rb") as fh:
            expect = points_csv(gauri_freqs[np.argmax(reduce_ref(np.concatenate(raws, axis=1), -5, 20), axis=0)])
            check(fh.read() == expect.encode(), "maxint of real files joined in time")


def check_maxint_own_times(cli, tmp, rng):
    """A point's time is its column's own time: an OSRA-like file samples every 0.125 s
    (7200 columns in 900 s), another file starts its axis at 2 s with uneven steps."""
    freqs = np.linspace(400.0, 100.0, 20)
    cases = [("OSRA_20240101_120000_01.fit", np.arange(7200) * 0.125),
             ("OSRA_20240101_121500_02.fit", 2.0 + np.cumsum(rng.uniform(0.1, 0.4, size=300)))]
    for name, time in cases:
        data = rng.integers(90, 140, size=(len(freqs), len(time)), dtype=np.uint8)
        path = os.path.join(tmp, name)
        write_callisto(path, data, freqs, time)
        out = os.path.join(tmp, name + ".csv")
        run_json(cli, "maxint", path, "--out", out)
        with open(out, "rb") as fh:
            got = fh.read()
        expect = points_csv(freqs[np.argmax(reduce_ref(data, -5, 20), axis=0)], time)
        check(got == expect.encode(), f"maxint of {name} takes each column's own time")
    check(got.startswith(b"Time Channel,Frequency (MHz)\r\n0.0,"), "times count from the first sample")
    with open(os.path.join(tmp, cases[0][0] + ".csv")) as fh:
        times = [row[0] for row in list(csv.reader(fh))[1:4]]
    check(times == ["0.0", "0.125", "0.25"], f"OSRA times {times}")


def check_fit(cli, tmp, points_csv_path, freqs):
    # The outlier lasso of the point dialog: the columns outside the burst lasso all
    # fell on the first channel; keep the rest.
    with open(points_csv_path) as fh:
        rows = list(csv.reader(fh))[1:]
    pts = [(float(t), float(f)) for t, f in rows if float(f) != freqs[0]]
    check(len(pts) > 1500, f"the burst gives its points ({len(pts)})")
    filtered = os.path.join(tmp, "BIR_20240101_120000_01_points.csv")
    with open(filtered, "w", newline="") as fh:
        w = csv.writer(fh)
        w.writerow(["Time Channel", "Frequency (MHz)"])
        w.writerows(pts)
    t = np.array([p[0] for p in pts])
    f = np.array([p[1] for p in pts])
    results = {}
    for harmonic in (False, True):
        args = ["fit", filtered] + (["--harmonic"] if harmonic else [])
        j = run_json(cli, *args)
        ref = fit_ref(t, f, harmonic)
        if harmonic:
            check(j.pop("emission") == "harmonic" and j.pop("model") == "newkirk" and j.pop("fold") == 1 and
                  j.pop("left_out") == 0, "a harmonic fit names its model and emission")
        check(set(j) == set(ref), f"fit keys {sorted(set(j) ^ set(ref))}")
        for key, value in ref.items():
            check(close(j.get(key), value), f"fit harmonic={harmonic} {key}: {j.get(key)!r} vs {value!r}")
        check(close(j["b"], -0.9, 0.02) and close(j["a"], 20000.0, 0.2),
              f"the drawn law comes back: a={j['a']}, b={j['b']}")
        results[harmonic] = j
    return filtered, results[False]


def check_new_workbook(cli, tmp, filtered, j):
    book = os.path.join(tmp, "new.xlsx")
    name = "BIR_20240101_120000_01.fit.gz"
    got = run_json(cli, "fit", filtered, "--xlsx", book, "--name", name)
    check(got == j, "fit with --xlsx prints the same numbers")
    wb = openpyxl.load_workbook(book)
    check(wb.sheetnames == ["Sheet1"], f"new workbook sheets {wb.sheetnames}")
    ws = wb.active
    values = sheet_values(ws)
    expect = expected_row(name, j)
    check(len(values) == 2 and values[0] == HEADER, "new workbook: the header row")
    check(len(values) == 2 and values[1] == expect, f"new workbook: the row\n  {values[1:]}\n  {expect}")
    check(all(ws.cell(2, c).data_type == "s" for c in range(1, 20)) and ws.cell(2, 20).data_type == "n",
          "new workbook: text cells C-S as text, T as a number")
    check(not [p for p in os.listdir(tmp) if ".tmp-" in p], "no temporary file is left")

    # Without --name the CSV's own base name gives date and station.
    run_json(cli, "fit", filtered, "--xlsx", book)
    row = sheet_values(openpyxl.load_workbook(book).active)[1]
    check(row[:2] == ["2024-01-01", "BIR"], f"date and station from the CSV's name: {row[:2]}")
    return book


def openpyxl_book(path, active_empty=False):
    wb = openpyxl.Workbook()
    data = wb.active
    data.title = "Data"
    data["A1"], data["A2"], data["A3"], data["A4"] = 1, 2, 3, "=SUM(A1:A3)"
    data["A1"].font = Font(bold=True)
    data["B2"] = "note & <text>"
    res = wb.create_sheet("Results")
    if not active_empty:
        res.append(["Earlier", "results", 1.5])
        res.append(["x", None, "=Data!A4*2"])
        res["B3"] = "styled"
        res["B3"].fill = PatternFill("solid", fgColor="FFFF00")
        res["C5"] = "last"
    wb.defined_names.append(DefinedName(name="Total", attr_text="Data!$A$4"))
    wb.active = 1
    wb.save(path)


def check_append(cli, tmp, filtered, j, new_book):
    name = "GREENLAND_20240716_130442_62.fit.gz"
    expect = expected_row(name, j)

    book = os.path.join(tmp, "openpyxl.xlsx")
    openpyxl_book(book)
    before_entries = zip_entries(book)
    before = openpyxl.load_workbook(book)
    data_before = sheet_values(before["Data"])
    res_before = sheet_values(before["Results"])
    run_json(cli, "fit", filtered, "--xlsx", book, "--append", "--name", name)
    after_entries = zip_entries(book)
    check([n for n, _ in after_entries] == [n for n, _ in before_entries], "append keeps the entries in order")
    changed = [n for (n, b), (_, a) in zip(before_entries, after_entries) if a != b]
    check(changed == ["xl/worksheets/sheet2.xml"], f"append changes only the active sheet: {changed}")
    wb = openpyxl.load_workbook(book)
    check(wb.sheetnames == ["Data", "Results"] and wb.active.title == "Results", "the active sheet stays active")
    res = sheet_values(wb["Results"])
    check(len(res) == 6, f"one row after the last used row 5: {len(res)} rows")
    check([r[:3] for r in res[:5]] == [r[:3] for r in res_before], "earlier rows of the sheet unchanged")
    check(res[5] == expect, f"appended row\n  {res[5]}\n  {expect}")
    check(wb["Results"].cell(6, 3).data_type == "s" and wb["Results"].cell(6, 20).data_type == "n",
          "appended cells: text and a number")
    check(sheet_values(wb["Data"]) == data_before, "the other sheet's cells and formula unchanged")
    check(wb["Data"]["A4"].value == "=SUM(A1:A3)" and wb["Data"]["A1"].font.b, "formula and bold font kept")
    check(wb["Results"]["B3"].fill.fgColor.rgb == "00FFFF00", "fill kept")
    names = [d.name for d in wb.defined_names.definedName] if hasattr(wb.defined_names, "definedName") \
        else list(wb.defined_names)
    check("Total" in names, f"defined names kept: {names}")
    check(wb["Results"].calculate_dimension() == "A1:T6", f"dimension {wb['Results'].calculate_dimension()}")
    with zipfile.ZipFile(book) as z:
        sheet = z.read("xl/worksheets/sheet2.xml").decode()
    check('<dimension ref="A1:T6"/>' in sheet, "the stored dimension is widened")

    # A second append goes one row further down.
    run_json(cli, "fit", filtered, "--xlsx", book, "--append", "--name", name)
    check(len(sheet_values(openpyxl.load_workbook(book)["Results"])) == 7, "second append gives row 7")

    # An empty active sheet receives the row as its first.
    empty = os.path.join(tmp, "empty.xlsx")
    openpyxl_book(empty, active_empty=True)
    run_json(cli, "fit", filtered, "--xlsx", empty, "--append", "--name", name)
    res = sheet_values(openpyxl.load_workbook(empty)["Results"])
    check(res == [expect], f"append to an empty sheet: {res}")

    # A sheet written with a namespace prefix on every element, one row without a number.
    prefixed = os.path.join(tmp, "prefixed.xlsx")
    with zipfile.ZipFile(book) as src, zipfile.ZipFile(prefixed, "w") as dst:
        for info in src.infolist():
            body = src.read(info.filename)
            if info.filename == "xl/worksheets/sheet2.xml":
                text = body.decode().replace("<worksheet xmlns=", "<x:worksheet xmlns:x=")
                text = re.sub(r"<(/?)(?!x:)([A-Za-z]+)", r"<\1x:\2", text).replace('<x:row r="2"', "<x:row")
                body = text.encode()
            dst.writestr(info, body)
    run_json(cli, "fit", filtered, "--xlsx", prefixed, "--append", "--name", name)
    res = sheet_values(openpyxl.load_workbook(prefixed)["Results"])
    check(len(res) == 8 and res[7] == expect, f"append to a sheet with prefixed elements: {len(res)} rows")

    # Through a symbolic link the row goes into the workbook it points to.
    linked_dir = os.path.join(tmp, "linked")
    os.makedirs(linked_dir)
    real_book = os.path.join(linked_dir, "real.xlsx")
    openpyxl_book(real_book)
    os.chmod(real_book, 0o600)
    link = os.path.join(tmp, "link.xlsx")
    os.symlink(os.path.join("linked", "real.xlsx"), link)
    run_json(cli, "fit", filtered, "--xlsx", link, "--append", "--name", name)
    check(os.path.islink(link), "append through a link keeps the link")
    res = sheet_values(openpyxl.load_workbook(real_book)["Results"])
    check(len(res) == 6 and res[5] == expect, f"append through a link reaches the real workbook: {len(res)} rows")
    check(os.stat(real_book).st_mode & 0o7777 == 0o600, "the real workbook keeps its mode 0600")

    # The program's own new workbook: the row goes under the first.
    run_json(cli, "fit", filtered, "--xlsx", new_book, "--append", "--name", name)
    values = sheet_values(openpyxl.load_workbook(new_book).active)
    check(len(values) == 3 and values[0] == HEADER and values[2] == expect, "append to a workbook written by fit")


def check_failed_append(cli, tmp, filtered):
    book = os.path.join(tmp, "keep.xlsx")
    openpyxl_book(book)
    original = open(book, "rb").read()
    folder = os.path.dirname(book)

    def unchanged(what, code, err):
        check(code == 1 and err.startswith("error: "), f"{what}: exit {code} {err!r}")
        check(open(book, "rb").read() == original, f"{what}: the workbook is byte-identical")
        check(not [p for p in os.listdir(folder) if ".tmp" in p], f"{what}: no temporary file left")

    # The write of the new archive fails half-way: the file size limit stops it.
    def small_files():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (2048, 2048))

    code, _, err = run(cli, "fit", filtered, "--xlsx", book, "--append", preexec=small_files)
    unchanged("write fails half-way", code, err)

    if os.geteuid() != 0:  # the superuser writes into read-only folders
        os.chmod(folder, 0o555)
        try:
            code, _, err = run(cli, "fit", filtered, "--xlsx", book, "--append")
        finally:
            os.chmod(folder, 0o755)
        unchanged("read-only folder", code, err)

    # A read-only workbook is kept, also for the superuser.
    os.chmod(book, 0o444)
    code, _, err = run(cli, "fit", filtered, "--xlsx", book, "--append")
    os.chmod(book, 0o644)
    unchanged("read-only workbook", code, err)
    check("read-only" in err, f"read-only workbook: {err!r}")

    # Points that cannot be fitted: exit 1 with the reason, no workbook written.
    for what, rows, reason in [("one time", [(2.5, 40), (2.5, 50), (2.5, 60)], "different times"),
                               ("unreachable frequencies", [(1, 1e308), (2, 1e308), (3, 1e308)], "did not converge")]:
        points = os.path.join(tmp, "unfittable.csv")
        with open(points, "w") as fh:
            fh.write("Time Channel,Frequency (MHz)\r\n" + "".join(f"{t!r},{f!r}\r\n" for t, f in rows))
        new = os.path.join(tmp, "never.xlsx")
        code, out, err = run(cli, "fit", points, "--xlsx", new)
        check(code == 1 and err.startswith("error: ") and reason in err and out == "", f"{what}: exit {code} {err!r}")
        check(not os.path.exists(new), f"{what}: no new workbook")
        code, _, err = run(cli, "fit", points, "--xlsx", book, "--append")
        unchanged(f"{what}, append", code, err)

    # Not a workbook, and a workbook whose active sheet is damaged.
    not_zip = os.path.join(tmp, "text.xlsx")
    with open(not_zip, "w") as fh:
        fh.write("Date,Station\n")
    code, _, err = run(cli, "fit", filtered, "--xlsx", not_zip, "--append")
    check(code == 1 and "not an XLSX workbook" in err, f"not a zip: {err!r}")
    check(open(not_zip).read() == "Date,Station\n", "not a zip: file unchanged")

    damaged = os.path.join(tmp, "damaged.xlsx")
    with zipfile.ZipFile(book) as src, zipfile.ZipFile(damaged, "w") as dst:
        for info in src.infolist():
            body = src.read(info.filename)
            if info.filename == "xl/worksheets/sheet2.xml":
                body = body[: len(body) // 2]
            dst.writestr(info, body)
    damaged_bytes = open(damaged, "rb").read()
    code, _, err = run(cli, "fit", filtered, "--xlsx", damaged, "--append")
    check(code == 1 and err.startswith("error: ") and open(damaged, "rb").read() == damaged_bytes,
          f"damaged sheet: exit {code}, file unchanged: {err!r}")


def check_usage(cli, tmp, filtered):
    bad = os.path.join(tmp, "bad.csv")
    with open(bad, "w") as fh:
        fh.write("Time Channel,Frequency (MHz)\r\n0.0,45.5\r\nx,y\r\n")
    code, _, err = run(cli, "fit", bad)
    check(code == 1 and "line 3" in err, f"malformed CSV: {code} {err!r}")
    one = os.path.join(tmp, "one.csv")
    with open(one, "w") as fh:
        fh.write("Time Channel,Frequency (MHz)\r\n10.0,45.5\r\n")
    code, _, err = run(cli, "fit", one)
    check(code == 1 and err.startswith("error: "), f"one point cannot be fitted: {code} {err!r}")
    for args in [["fit"], ["fit", filtered, "--append"], ["maxint", filtered], ["fit", filtered, "--bogus", "1"]]:
        code, _, err = run(cli, *args)
        check(code == 2 and err.startswith("error: "), f"usage error for {args}: {code}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--data", default=None, help="the shared real-data folder (optional)")
    a = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="solvanta-analysis-")
    try:
        rng = np.random.default_rng(20240101)
        path, data, freqs, time, polygon, lasso = make_burst(tmp, rng)
        points = check_maxint(a.cli, tmp, path, data, freqs, time, polygon, lasso)
        check_maxint_combined(a.cli, tmp, rng, a.data)
        check_maxint_own_times(a.cli, tmp, rng)
        filtered, j = check_fit(a.cli, tmp, points, freqs)
        new_book = check_new_workbook(a.cli, tmp, filtered, j)
        check_append(a.cli, tmp, filtered, j, new_book)
        check_failed_append(a.cli, tmp, filtered)
        check_usage(a.cli, tmp, filtered)
    except AssertionError as e:
        check(False, str(e))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
