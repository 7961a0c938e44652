#!/usr/bin/python3
"""solvanta-cli under a decimal-comma locale gives what it gives under C.

The tool runs in the user's locale, as the windows do. Under de_DE.UTF-8 (the build
generates it; --locale-dir is its LOCPATH) the C library writes "1,50" and strtod stops
at the "." of "12:00:30.250", yet every number the tool reads or writes must keep "."
as its decimal point: `info` reports the same observation start, `render --utc` draws
the same figure with the axis "Time [UT]", `maxint` writes the same points and `fit
--xlsx` the same numbers and the same workbook cells, byte for byte.
"""
import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

from common import check, summary

COMMA = "de_DE.UTF-8"


def environments(locale_dir):
    base = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k not in ("LANG", "LANGUAGE")}
    base["QT_QPA_PLATFORM"] = "offscreen"
    plain = dict(base, LC_ALL="C")
    comma = dict(base, LC_ALL=COMMA, LOCPATH=locale_dir)
    return plain, comma


def run(cli, env, *args):
    p = subprocess.run([cli, *args], capture_output=True, env=env)
    if p.returncode != 0:
        raise AssertionError(f"{args}: exit {p.returncode}: {p.stderr.decode(errors='replace')}")
    return p.stdout


def sheet_parts(path):
    """The workbook's cell-bearing parts: the sheets and the shared strings."""
    with zipfile.ZipFile(path) as z:
        return {n: z.read(n) for n in z.namelist() if n.startswith("xl/worksheets/") or n == "xl/sharedStrings.xml"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--locale-dir", required=True)
    a = ap.parse_args()
    plain, comma = environments(a.locale_dir)

    probe = subprocess.run(["/usr/bin/python3", "-c", "import locale; locale.setlocale(locale.LC_ALL, '');"
                            "print(locale.localeconv()['decimal_point'])"], capture_output=True, text=True, env=comma)
    check(probe.stdout.strip() == ",", f"the comma locale is in force for the tool: {probe.stdout!r} {probe.stderr!r}")

    callisto = os.path.join(a.data, "callisto")
    tmp = tempfile.mkdtemp(prefix="solvanta-locale-")
    try:
        for name in ("BIR_20110607_062400_10.fit", "GREENLAND_20240716_130442_62.fit.gz"):
            path = os.path.join(callisto, name)
            c, d = run(a.cli, plain, "info", path), run(a.cli, comma, "info", path)
            check(c == d, f"info {name} is the same under both locales:\n  {c!r}\n  {d!r}")
            m = re.search(rb'"ut_start_sec": ([0-9.]+)', d)
            check(m is not None and b"." in m.group(1), f"info {name} has a fractional ut_start_sec: {d!r}")

        # The figure: same bytes, UT axis label and '.' in every tick of the colour bar.
        greenland = os.path.join(callisto, "GREENLAND_20240716_130442_62.fit.gz")
        figures = {}
        for label, env in (("C", plain), ("comma", comma)):
            out = os.path.join(tmp, f"figure_{label}.svg")
            run(a.cli, env, "render", greenland, "--out", out, "--utc", "--low", "-5", "--high", "20", "--db")
            with open(out, "rb") as fh:
                figures[label] = fh.read()
        check(b"Time [UT]" in figures["comma"], "render --utc labels the axis Time [UT] under the comma locale")
        check(figures["C"] == figures["comma"], "render draws the same SVG under both locales")
        check(not re.search(rb">-?[0-9]+,[0-9]+<", figures["comma"]), "no tick label with a decimal comma")

        # The burst road: points of a real file, then the fit of a drifting burst (with a
        # finite drift rate, so that the workbook's last cell is a number).
        src = os.path.join(callisto, "BIR_20110607_062400_10.fit")
        burst = os.path.join(tmp, "burst.csv")
        with open(burst, "w", newline="") as fh:
            fh.write("Time Channel,Frequency (MHz)\r\n")
            for k in range(40, 400):
                t = k * 0.25
                fh.write(f"{t!r},{20000.0 * t ** -0.9 * (1 + 0.02 * math.sin(k))!r}\r\n")
        outputs = {}
        for label, env in (("C", plain), ("comma", comma)):
            points = os.path.join(tmp, f"points_{label}.csv")
            run(a.cli, env, "maxint", src, "--low", "-5", "--high", "60", "--out", points)
            with open(points, "rb") as fh:
                csv_bytes = fh.read()
            book = os.path.join(tmp, f"book_{label}.xlsx")
            fit = run(a.cli, env, "fit", burst, "--xlsx", book, "--name", "BIR_20110607_062400_10.fit")
            # One more row appended to the workbook just written.
            run(a.cli, env, "fit", burst, "--xlsx", book, "--append", "--name", "BIR_20110607_062400_10.fit")
            outputs[label] = (csv_bytes, fit, sheet_parts(book))
        check(outputs["C"][0] == outputs["comma"][0], "maxint writes the same CSV under both locales")
        check(outputs["C"][1] == outputs["comma"][1], "fit prints the same numbers under both locales")
        check(outputs["C"][2] == outputs["comma"][2], "fit --xlsx writes the same cells byte for byte")
        cells = b"".join(outputs["comma"][2].values())
        check(re.search(rb">-?[0-9]+\.[0-9]{4}<", cells) is not None and not re.search(rb"[0-9],[0-9]", cells),
              "the workbook's numbers keep their decimal point")
        check(re.search(rb'<c r="T2"><v>[0-9]+\.[0-9]+</v>', cells) is not None, "avg_drift_abs is a number cell")
    except AssertionError as e:
        check(False, str(e))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
