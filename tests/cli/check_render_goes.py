#!/usr/bin/python3
"""solvanta-cli render --goes: the spectrum and the GOES X-ray flux of its span in one
figure, on one time axis, read back from the SVG with an XML parser.

None of the real spectra falls on the day of a real GOES file, so the GOES day of the
real Birr spectrum (2011-06-07, a GOES-15 day) is written here with netCDF4: one sample a
minute, a flare peaking inside the spectrum's quarter hour. The figure is drawn from that
file (--goes-file) and fetched from a local server (--goes 15, SOLVANTA_GOES_BASE); the
server answers the day's file under whatever archive path it is asked for. Checked in
the SVG: two panels stacked, the flux strip under the spectrum image with the same left
and right pixel edges, the same time labels at the same places under both, the flux
curve where the spectrum's time axis and the strip's logarithmic flux axis put its
samples. Then the failures: a day the archive lacks, a file that misses the span, a
spectrum without a start time, bad usage.
"""
import argparse
import datetime as dt
import functools
import http.server
import math
import os
import re
import shutil
import sys
import tempfile
import threading
import xml.etree.ElementTree as ET

import numpy as np
from astropy.io import fits

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import check, run, run_json, summary, write_xrs_day  # noqa: E402  (the shared check counters and runners)

SPECTRUM = "callisto/BIR_20110607_062400_10.fit"
DAY = dt.datetime(2011, 6, 7)
GOES_NAME = "sci_xrsf-l2-avg1m_g15_d20110607_v1-0-0.nc"
PEAK = DAY + dt.timedelta(hours=6, minutes=31)
SERIES_A, SERIES_B, GRAY = "#1f77b4", "#ff7f0e", "#808080"


def write_goes_day(path):
    """The day, one sample a minute: XRS-B a background of 1e-6 W/m² with a flare of
    3e-5 at 06:31, XRS-A a tenth of it. Returns the times and XRS-B as stored."""
    minutes = [DAY + dt.timedelta(minutes=k) for k in range(1440)]
    t = np.array([(m - PEAK).total_seconds() for m in minutes])
    b = 1e-6 + 3e-5 * np.exp(-np.abs(t) / 240.0)
    write_xrs_day(path, minutes, b / 10, b)
    return minutes, np.asarray(b.astype(np.float32), dtype=np.float64)


def spectrum_span(path):
    """The observation start (UTC) and the time axis's drawn extent in seconds from it:
    every sample's band reaches halfway to its neighbours, the outer ones as far out."""
    with fits.open(path) as h:
        hh, mm, ss = h[0].header["TIME-OBS"].split(":")
        t = np.asarray(h[1].data["TIME"][0], dtype=np.float64)
    start = DAY + dt.timedelta(hours=int(hh), minutes=int(mm), seconds=float(ss))
    return start, t, (t[0] - (t[1] - t[0]) / 2, t[-1] + (t[-1] - t[-2]) / 2)


# ---------------------------------------------------------------- reading the SVG

def matrix(text):
    """An SVG transform attribute (matrix, translate, scale) as a 3x3 array."""
    m = np.identity(3)
    for kind, args in re.findall(r"(\w+)\(([^)]*)\)", text or ""):
        v = [float(x) for x in re.split(r"[ ,]+", args.strip()) if x]
        if kind == "matrix":
            t = np.array([[v[0], v[2], v[4]], [v[1], v[3], v[5]], [0, 0, 1]])
        elif kind == "translate":
            t = np.array([[1, 0, v[0]], [0, 1, v[1] if len(v) > 1 else 0], [0, 0, 1]])
        elif kind == "scale":
            t = np.diag([v[0], v[1] if len(v) > 1 else v[0], 1])
        else:
            continue
        m = m @ t
    return m


def read_svg(path):
    """Images (x0, y0, x1, y1), texts (text, x, y) and polylines (stroke, [(x, y)...])
    in the figure's pixels, every transform applied."""
    images, texts, lines = [], [], []

    def walk(el, m, stroke):
        tag = el.tag.split("}")[-1]
        m = m @ matrix(el.get("transform"))
        stroke = el.get("stroke", stroke)
        at = lambda x, y: tuple((m @ np.array([x, y, 1.0]))[:2])  # noqa: E731
        if tag == "image":
            x, y, w, h = (float(el.get(k)) for k in ("x", "y", "width", "height"))
            (x0, y0), (x1, y1) = at(x, y), at(x + w, y + h)
            images.append((min(x0, x1), min(y0, y1), max(x0, x1), max(y0, y1)))
        elif tag == "text":
            text = "".join(el.itertext()).strip()
            if text:
                texts.append((text, *at(float(el.get("x", 0)), float(el.get("y", 0)))))
        elif tag == "polyline":
            v = [float(x) for x in re.split(r"[ ,]+", el.get("points", "").strip()) if x]
            lines.append((stroke.lower() if stroke else "", [at(v[i], v[i + 1]) for i in range(0, len(v) - 1, 2)]))
        for child in el:
            walk(child, m, stroke)

    walk(ET.parse(path).getroot(), np.identity(3), None)
    return images, texts, lines


def rows_of(labels):
    """Labels (text, x, y) grouped into rows by their baseline, top row first."""
    rows = {}
    for text, x, y in labels:
        rows.setdefault(round(y, 1), []).append((text, x))
    return [sorted(rows[y], key=lambda p: p[1]) for y in sorted(rows)], sorted(rows)


def check_figure(svg, start, time_axis, extent, minutes, b):
    images, texts, lines = read_svg(svg)
    check(len(images) == 2, f"two images, the spectrum and its colour bar: {len(images)}")
    if not images:
        return
    ix0, iy0, ix1, iy1 = max(images, key=lambda r: (r[2] - r[0]) * (r[3] - r[1]))

    def px(t):  # the spectrum's time axis: its image spans the drawn extent
        s = (t - start).total_seconds()
        return ix0 + (s - extent[0]) / (extent[1] - extent[0]) * (ix1 - ix0)

    def horizontal(stroke):
        return sorted((pts for s, pts in lines if s == stroke and len(pts) == 2 and abs(pts[0][1] - pts[1][1]) < 1e-6
                       and abs(pts[0][0] - pts[1][0]) > 0.5 * (ix1 - ix0)), key=lambda p: p[0][1])

    # Two panels: the spectrum's bottom axis along the image's lower edge, and under it
    # the strip's box (top and bottom axes) with exactly the image's left and right
    # pixel edges; the five gray class levels inside that box.
    frames = horizontal("#000000")
    below = [pts for pts in frames if pts[0][1] > iy1 + 20]
    check(any(abs(pts[0][1] - iy1) <= 0.5 for pts in frames), "the spectrum's time axis lies along the image")
    check(len(below) == 2, f"one box of axes under the spectrum: {[p[0][1] for p in below]}")
    if len(below) != 2:
        return
    for pts in below:
        x0, x1 = sorted(p[0] for p in pts)
        check(abs(x0 - ix0) <= 0.5 and abs(x1 - ix1) <= 0.5,
              f"the strip spans the spectrum's pixels: {x0:.1f}-{x1:.1f} vs {ix0:.1f}-{ix1:.1f}")
    strip_top, strip_bottom = below[0][0][1], below[1][0][1]
    levels = horizontal(GRAY)
    check(len(levels) == 5 and all(strip_top < pts[0][1] < strip_bottom for pts in levels),
          f"five class levels inside the strip: {[p[0][1] for p in levels]}")
    if len(levels) != 5:
        return
    # Flux to pixel on the strip: a logarithmic axis through the C1 and M1 lines (X1
    # is the highest line, so the lines from the top read X1, M1, C1, B1, A1).
    y_m1, y_c1 = levels[1][0][1], levels[2][0][1]

    def py(flux):
        return y_c1 + (math.log10(flux) - (-6)) * (y_m1 - y_c1)

    # The XRS-B curve: the samples inside the spectrum's span, where both axes put them.
    curves = [pts for stroke, pts in lines if stroke == SERIES_B and len(pts) > 2]
    check(len(curves) == 1, f"one XRS-B curve: {len(curves)}")
    end = start + dt.timedelta(seconds=float(time_axis[-1]))
    inside = [(m, f) for m, f in zip(minutes, b) if start <= m <= end]
    if curves:
        pts = curves[0]
        check(len(pts) == len(inside), f"the curve has the span's {len(inside)} samples: {len(pts)}")
        for (m, f), (x, y) in zip(inside, pts):
            check(abs(x - px(m)) <= 0.6 and abs(y - py(f)) <= 0.6,
                  f"sample {m:%H:%M} at ({x:.1f}, {y:.1f}), expected ({px(m):.1f}, {py(f):.1f})")
    check(any(stroke == SERIES_A and len(pts) > 2 for stroke, pts in lines), "the XRS-A curve is drawn")

    # One time axis: the same UT labels at the same places under the spectrum and under
    # the strip, and the axis label once, under the strip.
    (rows, ys) = rows_of([t for t in texts if re.fullmatch(r"\d\d:\d\d", t[0])])
    check(len(rows) == 2, f"two rows of time labels: {ys}")
    if len(rows) == 2:
        upper, lower = rows
        check([t for t, _ in upper] == [t for t, _ in lower] and len(upper) >= 3,
              f"the same time labels under both panels: {upper} / {lower}")
        check(all(abs(a[1] - b_[1]) <= 0.01 for a, b_ in zip(upper, lower)), "at the same x positions")
        check(iy1 < ys[0] < strip_top and ys[1] > strip_bottom,
              f"one row under each panel: {ys} (spectrum bottom {iy1:.1f}, strip {strip_top:.1f})")
        labels = [t for t in texts if t[0] == "Time [UT]"]
        check(len(labels) == 1 and labels[0][2] > ys[1], f"'Time [UT]' once, under the strip: {labels}")
    names = {t[0] for t in texts}
    check({"Short (XRS-A)", "Long (XRS-B)", "GOES-15 [W/m²]", "C1", "M1"} <= names, f"legend, label, levels: {names}")


class ArchiveHandler(http.server.BaseHTTPRequestHandler):
    """Serves the day's file for every path that names it (any archive layout, any
    version), a folder listing naming it for every folder, 404 for the rest."""
    body = b""
    served = []

    def log_message(self, *args):
        pass

    def do_GET(self):
        name = self.path.rsplit("/", 1)[-1]
        if self.body and name.startswith("sci_xrsf-l2-avg1m_g15_d20110607_") and name.endswith(".nc"):
            ArchiveHandler.served.append(self.path)
            payload, kind = self.body, "application/x-netcdf"
        elif self.body and self.path.endswith("/"):
            payload, kind = f'<html><body><a href="{GOES_NAME}">{GOES_NAME}</a></body></html>'.encode(), "text/html"
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)


def with_archive(body, tmp, action):
    ArchiveHandler.body = body
    ArchiveHandler.served = []
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ArchiveHandler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    run_tmp = tempfile.mkdtemp(dir=tmp)
    saved = dict(os.environ)
    os.environ.update(SOLVANTA_GOES_BASE=f"http://127.0.0.1:{server.server_address[1]}", TMPDIR=run_tmp)
    try:
        return action()
    finally:
        os.environ.clear()
        os.environ.update(saved)
        server.shutdown()
        server.server_close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--data", required=True)
    a = ap.parse_args()
    cli = a.cli
    spectrum = os.path.join(a.data, SPECTRUM)
    tmp = tempfile.mkdtemp(prefix="solvanta-render-goes-")
    try:
        goes = os.path.join(tmp, GOES_NAME)
        minutes, b = write_goes_day(goes)
        start, time_axis, extent = spectrum_span(spectrum)
        end = start + dt.timedelta(seconds=float(time_axis[-1]))
        inside = [m for m in minutes if start <= m <= end]

        local_svg = os.path.join(tmp, "local.svg")
        r = run_json(cli, "render", spectrum, "--utc", "--goes-file", goes, "--out", local_svg)
        want = {"spacecraft": 15, "file": GOES_NAME, "samples": len(inside),
                "first": f"{inside[0]:%Y-%m-%d %H:%M:%S}", "last": f"{inside[-1]:%Y-%m-%d %H:%M:%S}"}
        check(r.get("goes") == want, f"render --goes-file says what it drew: {r.get('goes')} vs {want}")
        check_figure(local_svg, start, time_axis, extent, minutes, b)

        # Fetched from the archive: the same figure.
        with open(goes, "rb") as f:
            body = f.read()
        fetched_svg = os.path.join(tmp, "fetched.svg")
        r = with_archive(body, tmp, lambda: run_json(cli, "render", spectrum, "--utc", "--goes", "15",
                                                     "--out", fetched_svg))
        check(r.get("goes", {}).get("samples") == len(inside) and ArchiveHandler.served,
              f"render --goes 15 fetched the day: {r.get('goes')} {ArchiveHandler.served}")
        with open(local_svg, "rb") as f1, open(fetched_svg, "rb") as f2:
            check(f1.read() == f2.read(), "fetched and local files draw the same figure")
        check(run_json(cli, "render", spectrum, "--out", os.path.join(tmp, "plain.svg"))["goes"] is None,
              "no strip unless asked")

        # Failures: nothing written, a clear word.
        out = os.path.join(tmp, "never.svg")
        code, _, err = with_archive(b"", tmp, lambda: run(cli, "render", spectrum, "--goes", "15", "--out", out))
        check(code == 1 and "FileNotFoundError" in err and "2011-06-07" in err and not os.path.exists(out),
              f"a day the archive lacks: {code} {err!r}")
        other_day = os.path.join(a.data, "goes", "sci_xrsf-l2-avg1m_g16_d20210101_truncated.nc")
        code, _, err = run(cli, "render", spectrum, "--goes-file", other_day, "--out", out)
        check(code == 1 and "no samples from 2011-06-07 06:24:00.213" in err and not os.path.exists(out),
              f"a file that misses the span: {code} {err!r}")
        no_start = os.path.join(tmp, "BIR_20110607_062400_10.fit")
        with fits.open(spectrum) as h:
            del h[0].header["TIME-OBS"]
            h.writeto(no_start)
        code, _, err = run(cli, "render", no_start, "--goes-file", goes, "--out", out)
        check(code == 1 and "TIME-OBS" in err and not os.path.exists(out), f"a spectrum without a start: {code} {err!r}")
        for args in [["--goes", "x"], ["--goes", "0"], ["--goes", "20"], ["--goes"]]:
            code, _, err = run(cli, "render", spectrum, "--out", out, *args)
            check(code == 2 and err.startswith("error: "), f"usage error for {args}: {code} {err!r}")
        code, _, err = run(cli, "render", spectrum, "--out", out, "--goes", "7")
        check("takes GOES-8 to GOES-19" in err, f"the spacecraft the command offers are named: {err!r}")
        return summary()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
