#!/usr/bin/python3
"""solvanta-cli density and fit's density models against numpy and scipy.

`density` must give every model's electron density and height to ten significant
digits of the published formulas evaluated with numpy (heights of the models without a
closed form by bisection), and refuse a frequency beyond a model's range with a message
that names the model and the range. `fit --models all` must give each model's heights
and speeds of a burst as numpy does, with errors that are the fit's covariance (scipy's)
carried through central differences in a and b; harmonic emission in Newkirk's N-fold
model must equal fundamental emission in the 4N-fold one; the default model's output
must not move; a non-default results row carries its model and emission into the
workbook, whose header gains the two names when appended to.
"""
import argparse
import csv
import json
import os
import shutil
import sys
import tempfile
import warnings

import numpy as np
import openpyxl
from scipy.optimize import curve_fit

from common import check, close, run, run_json, summary

SCALE = 8.977e-3  # MHz per sqrt(cm^-3)
RSUN = 696340.0
MODELS = [("newkirk", 1), ("newkirk", 2), ("newkirk", 3), ("newkirk", 4), ("saito", None), ("leblanc", None),
          ("baumbach-allen", None)]
NAMES = {"saito": "Saito", "leblanc": "Leblanc", "baumbach-allen": "Baumbach–Allen"}


def density(model, fold, r):
    r = np.float64(r)
    if model == "newkirk":
        return fold * 4.2e4 * 10 ** (4.32 / r)
    if model == "saito":
        return 1.36e6 * r ** -2.14 + 1.68e8 * r ** -6.13
    if model == "leblanc":
        return 3.3e5 * r ** -2 + 4.1e6 * r ** -4 + 8.0e7 * r ** -6
    return 1e8 * (2.99 * r ** -16 + 1.55 * r ** -6 + 0.036 * r ** -1.5)


def plasma_freq(model, fold, r):
    if model == "newkirk":
        return np.sqrt(3.385 * fold * 10 ** (4.32 / np.float64(r)))
    return SCALE * np.sqrt(density(model, fold, r))


def radius(model, fold, fp):
    """The height of the plasma frequency fp (a number or an array): closed form for
    Newkirk, else bisection on 1 to 215 solar radii."""
    fp = np.asarray(fp, dtype=np.float64)
    if model == "newkirk":
        return 4.32 / np.log10(fp ** 2 / (3.385 * fold))
    target = (fp / SCALE) ** 2
    lo, hi = np.full(fp.shape, 1.0), np.full(fp.shape, 215.0)
    for _ in range(200):
        mid = (lo + hi) / 2
        above = density(model, fold, mid) > target
        lo = np.where(above, mid, lo)
        hi = np.where(above, hi, mid)
    return (lo + hi) / 2


def model_args(model, fold):
    return ["--model", model] + (["--fold", str(fold)] if fold else [])


def name_of(model, fold):
    return f"Newkirk {fold}-fold" if model == "newkirk" else NAMES[model]


def check_density(cli):
    for model, fold in MODELS:
        what = name_of(model, fold)
        for r in (1.5, 2.0):
            j = run_json(cli, "density", *model_args(model, fold), "--r", repr(r))
            check(j["model"] == model and j["fold"] == fold and j["r"] == r, f"{what} at r={r}: {j}")
            check(close(j["n_e"], density(model, fold or 1, r), 1e-10), f"{what} n_e({r}) {j['n_e']!r}")
            check(close(j["f_p"], plasma_freq(model, fold or 1, r), 1e-10), f"{what} f_p({r}) {j['f_p']!r}")
        high = plasma_freq(model, fold or 1, 1.0)
        for f in (45.0, 100.0, 150.0):
            for harmonic in (False, True):
                fp = f / 2 if harmonic else f
                args = ["density", *model_args(model, fold), "--freq", repr(f)] + (["--harmonic"] if harmonic else [])
                code, out, err = run(cli, *args)
                label = f"{what} at {f} MHz{' harmonic' if harmonic else ''}"
                if fp > high:
                    check(code == 1 and out == "" and err.startswith("error: "), f"{label}: exit {code} {err!r}")
                    check(what in err and f"{high:.3f}" in err and "215 solar radii" in err,
                          f"{label}: the error names the model and its range: {err!r}")
                    continue
                check(code == 0, f"{label}: exit {code} {err!r}")
                if code != 0:
                    continue
                j = json.loads(out)
                check(j["f_p"] == fp, f"{label}: plasma frequency {j['f_p']}")
                check(close(j["r"], radius(model, fold or 1, fp), 1e-10), f"{label}: r {j['r']!r}")
                check(close(j["n_e"], density(model, fold or 1, j["r"]), 1e-12), f"{label}: n_e at r")
    # Leblanc's model reaches only about 82 MHz, Saito's about 117.
    check(81 < plasma_freq("leblanc", 1, 1.0) < 83 and 116 < plasma_freq("saito", 1, 1.0) < 118, "model ranges")
    for args in [["density", "--r", "2"], ["density", "--model", "saito", "--fold", "2", "--r", "2"],
                 ["density", "--model", "newkirk", "--fold", "5", "--r", "2"],
                 ["density", "--model", "newkirk", "--r", "2", "--freq", "40"],
                 ["density", "--model", "newkirk", "--r", "2", "--harmonic"],
                 ["density", "--model", "parker", "--r", "2"]]:
        code, _, err = run(cli, *args)
        check(code == 2 and err.startswith("error: "), f"usage error for {args}: {code} {err!r}")
    code, _, err = run(cli, "density", "--model", "saito", "--r", "300")
    check(code == 1 and "215" in err, f"a height beyond 215 solar radii: {code} {err!r}")


# --- fit ---------------------------------------------------------------------------------

def write_points(path, t, f):
    with open(path, "w", newline="") as fh:
        w = csv.writer(fh)
        w.writerow(["Time Channel", "Frequency (MHz)"])
        w.writerows(zip(t.tolist(), f.tolist()))


def speed_per_drift(model, fold, r, fp):
    if model == "newkirk":
        L = np.log(fp ** 2 / (3.385 * fold))
        return 13853221.38 / (fp * L ** 2)
    h = 1e-6 * r  # the slope of the plasma frequency, by central differences
    slope = (plasma_freq(model, fold, r + h) - plasma_freq(model, fold, r - h)) / (2 * h)
    return RSUN / abs(slope)


def model_ref(t, f, harmonic, model, fold, popt, pcov, k):
    """Heights, speeds, averages and covariance errors of one model, from numpy alone.
    The errors move a and b by central differences through the fitted law."""
    g = 0.5 if harmonic else 1.0
    keep = (g * f <= plasma_freq(model, fold, 1.0)) & (g * f >= plasma_freq(model, fold, 215.0))

    def quantities(a, b):
        a0, b0 = popt
        fp = g * (f + a * t ** b - a0 * t ** b0)  # the point's plasma frequency moved with the law
        d = g * a * b * t ** (b - 1)
        r = radius(model, fold, fp)
        v = speed_per_drift(model, fold, r, fp) * np.abs(d)
        return np.array([v[k], r[k], v[keep].mean(), r[keep].mean()])

    keys = ["initial_shock_speed", "initial_shock_height", "avg_shock_speed", "avg_shock_height"]
    values = quantities(*popt)
    # Steps of a hundredth of a standard error: small enough for the law's curvature, large
    # enough that the radius's own root finding does not show in the differences.
    steps = np.sqrt(np.diag(pcov)) * 1e-2
    grads = []
    for i in range(2):
        up, down = np.array(popt, dtype=float), np.array(popt, dtype=float)
        up[i] += steps[i]
        down[i] -= steps[i]
        grads.append((quantities(*up) - quantities(*down)) / (2 * steps[i]))
    grads = np.array(grads)  # 2 x 4
    out = {"left_out": int((~keep).sum())}
    for j, key in enumerate(keys):
        out[key] = float(values[j])
        out[key + "_err"] = float(np.sqrt(grads[:, j] @ pcov @ grads[:, j]))
        if not keep[k] and key.startswith("initial"):
            out[key] = out[key + "_err"] = None
    return out


def start_index(f):
    """The starting point: the observed frequency nearest the 90th percentile, for
    fundamental and harmonic emission alike."""
    return int(np.argmin(np.abs(f - np.percentile(f, 90))))


def check_fit(cli, tmp):
    rng = np.random.default_rng(22)
    t = np.arange(40, 400) * 0.25
    f = 2500.0 * t ** -0.9 * (1 + rng.normal(0, 0.01, size=t.size))  # about 40 to 320 MHz
    points = os.path.join(tmp, "BIR_20240101_120000_01_points.csv")
    write_points(points, t, f)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        popt, pcov = curve_fit(lambda t, a, b: a * t ** b, t, f, p0=(1, 1), maxfev=10000)

    # Without model options the output is what it has always been; naming the default
    # model only adds its name.
    code, plain, _ = run(cli, "fit", points)
    code2, named, _ = run(cli, "fit", points, "--model", "newkirk", "--fold", "1")
    check(code == 0 and code2 == 0, "default fits run")
    extra = ', "model": "newkirk", "fold": 1, "emission": "fundamental", "left_out": 0}'
    check(named.strip() == plain.strip()[:-1] + extra, f"the default model's numbers do not move:\n{plain}\n{named}")

    for harmonic in (False, True):
        j = run_json(cli, "fit", points, "--models", "all", *(["--harmonic"] if harmonic else []))
        check(j["emission"] == ("harmonic" if harmonic else "fundamental"), "emission named")
        check([(m["model"], m["fold"]) for m in j["models"]] == MODELS, "the models in their order")
        k = start_index(f)
        for row in j["models"]:
            model, fold = row["model"], row["fold"] or 1
            ref = model_ref(t, f, harmonic, model, fold, popt, pcov, k)
            what = f"{name_of(model, row['fold'])} {'harmonic' if harmonic else 'fundamental'}"
            check(row["left_out"] == (0 if (model, fold) == ("newkirk", 1) else ref["left_out"]),
                  f"{what}: left out {row['left_out']} vs {ref['left_out']}")
            if (model, fold) == ("newkirk", 1):
                # The default model counts every point and keeps its own numbers.
                for key in ("initial_shock_speed", "initial_shock_height", "avg_shock_speed", "avg_shock_height"):
                    check(row[key] == j[key], f"{what}: {key} is the analysis's own")
                continue
            for key, value in ref.items():
                if key == "left_out":
                    continue
                tol = 1e-6 if not key.endswith("_err") else 1e-4
                check(close(row[key], value, tol), f"{what} {key}: {row[key]!r} vs {value!r}")
        # The chosen model's numbers are its row's.
        for model, fold in MODELS[1:]:
            chosen = run_json(cli, "fit", points, *model_args(model, fold), *(["--harmonic"] if harmonic else []))
            row = next(m for m in j["models"] if (m["model"], m["fold"]) == (model, fold))
            same = all(chosen[key] == row[key] for key in row if key not in ("model", "fold", "reason"))
            check(same and chosen["model"] == model, f"fit --model {model} {fold}: its row's numbers")
        if harmonic:
            harmonic_rows = j["models"]
        else:
            fundamental_rows = j["models"]

    # Harmonic emission in Newkirk's N-fold model is fundamental emission in the 4N-fold
    # one: per point, so in the averages and their errors.
    for n in (1,):
        h = harmonic_rows[n - 1]
        f4 = fundamental_rows[4 * n - 1]
        for key in ("avg_shock_speed", "avg_shock_speed_err", "avg_shock_height", "avg_shock_height_err"):
            check(close(h[key], f4[key], 1e-12), f"harmonic {n}-fold = fundamental {4 * n}-fold: {key}")
        # The starting point is the fundamental's, so the initial values are the 4N-fold
        # fundamental ones of that point.
        k = start_index(f)
        ref = model_ref(t, f, False, "newkirk", 4 * n, popt, pcov, k)
        check(close(h["initial_shock_height"], ref["initial_shock_height"], 1e-9) and
              close(h["initial_shock_speed"], ref["initial_shock_speed"], 1e-6),
              f"harmonic {n}-fold initial values at the harmonic starting point")

    # Points beyond a model's range: none left is an error naming the model.
    high = os.path.join(tmp, "high.csv")
    write_points(high, t, f + 200.0)
    code, out, err = run(cli, "fit", high, "--model", "leblanc")
    check(code == 1 and out == "" and "Leblanc" in err and "82.486" in err, f"all beyond Leblanc: {code} {err!r}")
    for args in [["--fold", "5"], ["--model", "saito", "--fold", "2"], ["--models", "some"], ["--model", "x"]]:
        code, _, err = run(cli, "fit", points, *args)
        check(code == 2 and err.startswith("error: "), f"usage error for {args}: {code}")
    return points


def sheet_values(path):
    return [[c.value for c in row] for row in openpyxl.load_workbook(path).active.iter_rows()]


def check_workbooks(cli, tmp, points):
    # A new workbook of another model: 22 names, the row ends in model and emission.
    book = os.path.join(tmp, "saito.xlsx")
    run_json(cli, "fit", points, "--model", "saito", "--xlsx", book)
    rows = sheet_values(book)
    check(len(rows) == 2 and len(rows[0]) == 22 and rows[0][-2:] == ["Density model", "Emission"],
          f"new workbook header {rows[0]}")
    check(rows[1][-2:] == ["Saito", "fundamental"], f"new row ends {rows[1][-2:]}")

    # A workbook of default rows gains the two names when another model's row comes.
    book = os.path.join(tmp, "default.xlsx")
    run_json(cli, "fit", points, "--xlsx", book)
    before = sheet_values(book)
    check(len(before[0]) == 20 and len(before[1]) == 20, "the default row has its 20 cells")
    run_json(cli, "fit", points, "--model", "newkirk", "--fold", "2", "--harmonic", "--xlsx", book, "--append")
    after = sheet_values(book)
    check(after[0][:20] == before[0] and after[0][20:] == ["Density model", "Emission"],
          f"the header gains the two names: {after[0]}")
    check([r[:20] for r in after[1:2]] == before[1:2] and all(v is None for v in after[1][20:]),
          "the earlier row is kept")
    check(after[2][20:] == ["Newkirk 2-fold", "harmonic"], f"appended row ends {after[2][20:]}")
    # The default model's row appended after it stays at 20 cells; the header stays.
    run_json(cli, "fit", points, "--xlsx", book, "--append")
    again = sheet_values(book)
    check(again[0] == after[0] and all(v is None for v in again[3][20:]) and again[3][:20] == before[1],
          "a default row appended later has its 20 cells")

    # A header written by another program with shared strings is completed too; a
    # first row that is not the results header is left alone.
    for what, first in [("shared-string header", None), ("other first row", ["Burst", "Notes"])]:
        path = os.path.join(tmp, what.replace(" ", "_") + ".xlsx")
        wb = openpyxl.Workbook()
        wb.active.append(first or before[0])
        wb.active.append(before[1])
        wb.save(path)
        run_json(cli, "fit", points, "--model", "leblanc", "--xlsx", path, "--append")
        rows = sheet_values(path)
        want_header = (before[0] + ["Density model", "Emission"]) if first is None else first + [None] * 20
        check(rows[0] == want_header, f"{what}: first row {rows[0]}")
        check(rows[2][20:] == ["Leblanc", "fundamental"] and len(rows) == 3, f"{what}: appended row {rows[2][20:]}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--data", default=None)
    a = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="solvanta-models-")
    try:
        check_density(a.cli)
        points = check_fit(a.cli, tmp)
        check_workbooks(a.cli, tmp, points)
    except AssertionError as e:
        check(False, str(e))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
