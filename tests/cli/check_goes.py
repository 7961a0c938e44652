#!/usr/bin/python3
"""solvanta-cli goes against an independent reader: netCDF4 and numpy.

For both real GOES XRS files of the shared data folder: the samples kept, their times
and both channels (through the CSV that Save Data writes) equal what netCDF4 decodes,
and the flare measured over a time span equals a numpy computation over the same
samples. Then the archive road: a local HTTP server serving the file under the archive's
path, a day it does not serve, and the cache folder gone after the run; the reprocessed
GOES-15 and GOES-13 days under the other layout, the version taken from the month
folder's listing, and spacecraft outside 8 to 19 refused.
"""
import argparse
import csv
import datetime as dt
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

import netCDF4
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import check, run, run_json, summary, write_xrs_day  # noqa: E402  (the shared check counters and runners)


def read_reference(path):
    """Times (datetimes, UTC) and the XRS-A/XRS-B fluxes as netCDF4 presents them."""
    with netCDF4.Dataset(path) as ds:
        ds.set_auto_mask(False)
        t = ds.variables["time"]
        times = netCDF4.num2date(t[:], t.units, only_use_cftime_datetimes=False, only_use_python_datetimes=True)
        a = np.asarray(ds.variables["xrsa_flux"][:], dtype=np.float64)
        b = np.asarray(ds.variables["xrsb_flux"][:], dtype=np.float64)
    return list(times), a, b


def read_flags(path):
    """The XRS-A/XRS-B quality flags as stored (None where the file has none)."""
    with netCDF4.Dataset(path) as ds:
        ds.set_auto_mask(False)
        return [np.asarray(ds.variables[n][:], dtype=np.int64) if n in ds.variables else None
                for n in ("xrsa_flag", "xrsb_flag")]


def fmt_time(t):
    s = t.strftime("%Y-%m-%d %H:%M:%S")
    return s + f".{t.microsecond:06d}" if t.microsecond else s


def fmt_duration(seconds):
    total = int(round(seconds))  # an exact half goes to the even neighbour
    m, s = divmod(total, 60)
    h, m = divmod(m, 60)
    return f"{h}h {m:02d}m {s:02d}s" if h else f"{m}m {s:02d}s"


def goes_class(flux):
    for below, letter, base in [(1e-7, "A", 1e-8), (1e-6, "B", 1e-7), (1e-5, "C", 1e-6), (1e-4, "M", 1e-5)]:
        if flux < below:
            return f"{letter}{flux / base:.1f}"
    return f"X{flux / 1e-4:.1f}"


def flare_reference(times, b, t0, t1):
    inside = [i for i, t in enumerate(times) if t0 <= t <= t1]
    if not inside:
        return {"n": 0, "t0": None, "t1": None, "peak_flux": None, "peak_time": None, "rise_time": None,
                "decay_time": None, "flare_time": None, "class_label": None}
    k = inside[int(np.nanargmax(b[inside]))]
    first, last, peak = times[inside[0]], times[inside[-1]], times[k]
    return {"n": len(inside), "t0": fmt_time(first), "t1": fmt_time(last), "peak_flux": float(b[k]),
            "peak_time": fmt_time(peak), "rise_time": fmt_duration((peak - first).total_seconds()),
            "decay_time": fmt_duration((last - peak).total_seconds()),
            "flare_time": fmt_duration((last - first).total_seconds()), "class_label": goes_class(float(b[k]))}


def check_file(cli, path, tmp):
    name = os.path.basename(path)
    times, a, b = read_reference(path)
    out_csv = os.path.join(tmp, name + ".csv")
    r = run_json(cli, "goes", "--file", path, "--csv", out_csv)
    check(r["file"] == name and r["samples"] == len(times), f"{name}: every sample kept: {r}")
    check(r["first"] == fmt_time(times[0]) and r["last"] == fmt_time(times[-1]), f"{name}: first and last: {r}")
    check(r["flare"] is None, f"{name}: no flare without --flare")

    with open(out_csv, "rb") as f:
        raw = f.read()
    lines = raw.split(b"\r\n")
    check(lines[-1] == b"" and b"\n" not in raw.replace(b"\r\n", b""), f"{name}: CSV records end in CR LF")
    rows = list(csv.reader(raw.decode("ascii").splitlines()))
    # Both real files carry quality flags: a column per channel after the fluxes.
    fa, fb = read_flags(path)
    check(fa is not None and fb is not None, f"{name}: the file has flags")
    check(rows[0] == ["time_utc", "xrsa_Wm2", "xrsb_Wm2", "xrsa_flag", "xrsb_flag"], f"{name}: CSV header {rows[0]}")
    expected = [[t.strftime("%Y-%m-%d %H:%M:%S"), f"{x:.6e}", f"{y:.6e}", str(p), str(q)]
                for t, x, y, p, q in zip(times, a, b, fa, fb)]
    check(rows[1:] == expected, f"{name}: CSV times, both channels and flags equal netCDF4's")
    # Their flags mark no sample bad by the files' own flag_masks ("good_data").
    check(r["flagged_samples"] == 0, f"{name}: no bad sample: {r}")

    # A range of the day: both ends inclusive.
    day = times[0].replace(hour=0, minute=0, second=0, microsecond=0)
    lo, hi = times[len(times) // 4], times[3 * len(times) // 4]
    start, end = lo.strftime("%H:%M"), hi.strftime("%H:%M")
    r = run_json(cli, "goes", "--file", path, "--start", start, "--end", end)
    kept = [t for t in times if day + dt.timedelta(hours=lo.hour, minutes=lo.minute) <= t <=
            day + dt.timedelta(hours=hi.hour, minutes=hi.minute)]
    check(r["samples"] == len(kept) and r["first"] == fmt_time(kept[0]) and r["last"] == fmt_time(kept[-1]),
          f"{name}: range {start}-{end}: {r}")

    # Flares: the whole file, a middle part, one sample, a span between two samples.
    one = times[len(times) // 2]
    spans = [(times[0], times[-1]), (lo, hi), (one, one),
             (one + dt.timedelta(seconds=10), one + dt.timedelta(seconds=50))]
    for t0, t1 in spans:
        a0, a1 = t0.strftime("%H:%M:%S"), t1.strftime("%H:%M:%S")
        r = run_json(cli, "goes", "--file", path, "--flare", a1, a0)  # either order
        want = flare_reference(times, b, t0, t1)
        check(r["flare"] == want, f"{name}: flare {a0}-{a1}: {r['flare']} != {want}")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Serves a folder as Apache does, with a listing of each folder asked for."""
    # Paths answered with these bytes, without a Content-Length, the connection closed
    # after them: a transfer cut short that nothing on the wire shows.
    cut_short = {}
    # Paths answered "HTTP 500": a server that fails.
    server_error = set()
    # Every path asked for, in order.
    asked = []

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.asked.append(self.path)
        if self.path in self.server_error:
            self.send_error(500)
            return
        body = self.cut_short.get(self.path)
        if body is None:
            return super().do_GET()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True


def check_archive(cli, path, tmp):
    """The --sat/--date road against a local server that serves only v2-2-0 of one day."""
    root = os.path.join(tmp, "www")
    folder = os.path.join(root, "platforms/solar-space-observing-satellites/goes/goes16/l2/data/"
                                "xrsf-l2-avg1m_science/2021/01")
    os.makedirs(folder)
    shutil.copy(path, os.path.join(folder, "sci_xrsf-l2-avg1m_g16_d20210101_v2-2-0.nc"))
    with open(path, "rb") as f:
        whole = f.read()
    cut_name = "sci_xrsf-l2-avg1m_g16_d20210103_v2-2-2.nc"
    QuietHandler.cut_short = {"/" + os.path.relpath(folder, root) + "/" + cut_name: whole[:len(whole) // 2]}
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=root))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    run_tmp = os.path.join(tmp, "run-tmp")
    os.makedirs(run_tmp)
    saved = dict(os.environ)
    os.environ.update(SOLVANTA_GOES_BASE=f"http://127.0.0.1:{server.server_address[1]}", TMPDIR=run_tmp)
    try:
        times, _, b = read_reference(path)
        QuietHandler.asked.clear()
        r = run_json(cli, "goes", "--sat", "16", "--date", "2021-01-01", "--flare", "22:20", "23:59")
        check(r["file"] == "sci_xrsf-l2-avg1m_g16_d20210101_v2-2-0.nc" and r["samples"] == len(times),
              f"archive download: {r}")
        # The folder's listing names v2-2-0: no newer version is asked for.
        web_folder = "/" + os.path.relpath(folder, root) + "/"
        check(QuietHandler.asked == [web_folder, web_folder + "sci_xrsf-l2-avg1m_g16_d20210101_v2-2-0.nc"],
              f"the version comes from the listing: {QuietHandler.asked}")
        check(r["flare"] == flare_reference(times, b, times[0], times[-1]), f"archive flare: {r['flare']}")
        check(os.listdir(run_tmp) == [], f"the cache folder is gone after the run: {os.listdir(run_tmp)}")

        code, out, err = run(cli, "goes", "--sat", "16", "--date", "2021-01-02")
        want = ("error: FileNotFoundError: GOES-16 XRS file for 2021-01-02 is not available on the NOAA server. "
                "Tried versions: v2-2-2, v2-2-1, v2-2-0. The month folder's listing names no file of that day.\n")
        check(code == 1 and out == "" and err == want, f"day not served: {code} {err!r}")

        # A file cut short is named as such, not as missing, and is not kept.
        code, out, err = run(cli, "goes", "--sat", "16", "--date", "2021-01-03")
        want = (f"error: IncompleteDownloadError: {cut_name}: the download was cut short after "
                f"{len(whole) // 2:,} of {len(whole):,} bytes; nothing of it was kept.\n")
        check(code == 1 and out == "" and err == want, f"cut short: {code} {err!r}")
        check(os.listdir(run_tmp) == [], f"nothing left after a cut-short run: {os.listdir(run_tmp)}")

        # A server error is named as one, never as a missing day.
        broken = "/" + os.path.relpath(folder, root) + "/sci_xrsf-l2-avg1m_g16_d20210104_v2-2-2.nc"
        QuietHandler.server_error = {broken}
        code, out, err = run(cli, "goes", "--sat", "16", "--date", "2021-01-04")
        want = f"error: ServerError: HTTP 500 from http://127.0.0.1:{server.server_address[1]}{broken}\n"
        check(code == 1 and out == "" and err == want, f"server error: {code} {err!r}")
        QuietHandler.server_error = set()
    finally:
        os.environ.clear()
        os.environ.update(saved)
        server.shutdown()
        server.server_close()


def check_reprocessed(cli, path, tmp):
    """GOES-15 and GOES-13 days from the reprocessed archive's layout: downloaded, plotted
    (the CSV of the plotted samples) and measured as netCDF4 reads the file."""
    root = os.path.join(tmp, "www-reprocessed")
    base = "data/goes-space-environment-monitor/access/science/xrs"
    # No GOES-13 file is among the shared real files: the GOES-15 file stands in, under
    # GOES-13's name on its own day, and under a version that only the listing names.
    days = [("15", "sci_xrsf-l2-avg1m_g15_d20190102_v1-0-0.nc"), ("13", "sci_xrsf-l2-avg1m_g13_d20190102_v1-0-1.nc")]
    for sat, name in days:
        folder = os.path.join(root, base, f"goes{sat}", "xrsf-l2-avg1m_science", "2019", "01")
        os.makedirs(folder)
        shutil.copy(path, os.path.join(folder, name))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=root))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    saved = dict(os.environ)
    os.environ.update(SOLVANTA_GOES_BASE=f"http://127.0.0.1:{server.server_address[1]}")
    try:
        times, a, b = read_reference(path)
        for sat, name in days:
            QuietHandler.asked.clear()
            out_csv = os.path.join(tmp, f"g{sat}.csv")
            lo, hi = times[10], times[40]
            r = run_json(cli, "goes", "--sat", sat, "--date", "2019-01-02", "--csv", out_csv,
                         "--flare", lo.strftime("%H:%M:%S"), hi.strftime("%H:%M:%S"))
            check(r["file"] == name and r["samples"] == len(times), f"GOES-{sat}: {r}")
            web_folder = f"/{base}/goes{sat}/xrsf-l2-avg1m_science/2019/01/"
            check(QuietHandler.asked == [web_folder, web_folder + name],
                  f"GOES-{sat}: the listing's version, nothing else asked: {QuietHandler.asked}")
            with open(out_csv, newline="") as f:
                rows = list(csv.reader(f))
            expected = [[t.strftime("%Y-%m-%d %H:%M:%S"), f"{x:.6e}", f"{y:.6e}"] for t, x, y in zip(times, a, b)]
            # (the flag columns after them are checked with the file itself above)
            check([row[:3] for row in rows[1:]] == expected,
                  f"GOES-{sat}: plotted times and both channels equal netCDF4's")
            check(r["flare"] == flare_reference(times, b, lo, hi), f"GOES-{sat}: flare {r['flare']}")

        # A month without a listing: the known version of the series is tried.
        code, out, err = run(cli, "goes", "--sat", "8", "--date", "2002-06-01")
        want = ("error: FileNotFoundError: GOES-8 XRS file for 2002-06-01 is not available on the NOAA server. "
                "Tried versions: v1-0-0. The month folder's listing could not be read (HTTP 404).\n")
        check(code == 1 and out == "" and err == want, f"GOES-8 day not served: {code} {err!r}")
    finally:
        os.environ.clear()
        os.environ.update(saved)
        server.shutdown()
        server.server_close()

    for sat in ["7", "20", "0"]:
        code, _, err = run(cli, "goes", "--sat", sat, "--date", "2019-01-02")
        check(code == 2 and err.startswith(f"error: option --sat takes GOES-8 to GOES-19 (8 to 19), not '{sat}'\n"),
              f"--sat {sat} refused: {code} {err!r}")


def flare_list_reference(minutes, flux):
    """NOAA's event rules written out plainly over one-minute values: a start is the first
    of four strictly increasing minutes whose last is >= 1.4 x the first; the peak the
    largest value until the end; the end the first minute after the peak back at or below
    halfway between peak and start, or where the next rise begins, or the last minute."""
    def rise(i):
        return i + 3 < len(flux) and all(flux[k] < flux[k + 1] for k in range(i, i + 3)) and \
            flux[i + 3] >= 1.4 * flux[i]
    out, i = [], 0
    while i < len(flux):
        if not rise(i):
            i += 1
            continue
        s, p, e = i, i, len(flux) - 1
        for k in range(s + 1, len(flux)):
            if flux[k] > flux[p]:
                p = k
            elif k > p and (flux[k] <= (flux[p] + flux[s]) / 2 or rise(k)):
                e = k
                break
        out.append({"start": fmt_time(minutes[s]), "peak": fmt_time(minutes[p]), "end": fmt_time(minutes[e]),
                    "class_label": goes_class(flux[p]), "peak_flux": float(flux[p])})
        i = max(e, s + 1)
    return out


def check_flare_list(cli, tmp):
    """A generated day: quiet background with noise, three flares of known shape (one
    rising again before the first has decayed), a flagged spike of 1e-3 W/m², and the
    list --flares gives: the rule's list without the spike, whose sample no measurement
    reads either."""
    rng = np.random.default_rng(7)
    n = 1440
    minutes = [dt.datetime(2022, 3, 4) + dt.timedelta(minutes=k) for k in range(n)]
    t = np.arange(n, dtype=np.float64)
    b = 2e-7 * (1 + 0.01 * rng.standard_normal(n))
    for start, peak_flux, rise, decay in [(200, 3e-5, 6, 20), (240, 8e-6, 5, 30), (900, 2.5e-4, 8, 40)]:
        shape = np.where(t < start, 0.0, np.where(t < start + rise, (t - start + 1) / rise,
                                                  np.exp(-(t - start - rise + 1) / decay)))
        b = b + peak_flux * shape
    # The spike at 12:00, climbing from 11:57 so that by itself it would start a flare.
    spike = 720
    b[spike - 3:spike] = b[spike - 4] * np.array([1.05, 1.1, 1.15])
    b[spike] = 1e-3
    flags = np.zeros(n, dtype=np.uint8)
    flags[spike] = 1
    path = os.path.join(tmp, "flares.nc")
    write_xrs_day(path, minutes, b / 10, b, flags)
    flux = np.asarray(b.astype(np.float32), dtype=np.float64)  # as stored
    good = flux.copy()
    good[flags != 0] = np.nan  # a flagged minute has no value: it breaks a rise
    expected = flare_list_reference(minutes, good)
    got = run_json(cli, "goes", "--file", path, "--flares")
    check(len(expected) == 3, f"the generated day holds three flares by the rule: {expected}")
    check(len(flare_list_reference(minutes, flux)) == 4, "unflagged, the spike would be a fourth flare")
    check(got.get("flares") == expected, f"--flares is the rule's list: {got.get('flares')} vs {expected}")
    check(got["flagged_samples"] == 1, f"one flagged sample: {got['flagged_samples']}")
    check("flares" not in run_json(cli, "goes", "--file", path), "no list unless asked")

    # A rectangle over the spike: measured on the other samples only.
    t0, t1 = minutes[spike - 5], minutes[spike + 5]
    r = run_json(cli, "goes", "--file", path, "--flare", t0.strftime("%H:%M:%S"), t1.strftime("%H:%M:%S"))
    kept = [i for i in range(spike - 5, spike + 6) if flags[i] == 0]
    want = flare_reference([minutes[i] for i in kept], flux[kept], t0, t1)
    check(r["flare"] == want and r["flare"]["peak_flux"] < 1e-4, f"the spike is not measured: {r['flare']} vs {want}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--data", required=True)
    a = ap.parse_args()
    cli = a.cli
    goes = os.path.join(a.data, "goes")
    real = sorted(os.path.join(goes, f) for f in os.listdir(goes) if f.endswith(".nc"))
    tmp = tempfile.mkdtemp(prefix="solvanta-goes-")
    try:
        check(len(real) == 2, f"both real files found: {real}")
        for p in real:
            check_file(cli, p, tmp)
        check_archive(cli, [p for p in real if "_g16_" in p][0], tmp)
        check_reprocessed(cli, [p for p in real if "_g15_" in p][0], tmp)
        check_flare_list(cli, tmp)

        # A damaged file (cut to a third) is an unreadable file: exit 1 with a message.
        cut = os.path.join(tmp, "cut.nc")
        with open(real[1], "rb") as f, open(cut, "wb") as g:
            g.write(f.read()[:os.path.getsize(real[1]) // 3])
        code, out, err = run(cli, "goes", "--file", cut)
        check(code == 1 and out == "" and err.startswith("error: ") and "cut.nc" in err, f"damaged file: {code} {err!r}")

        code, _, err = run(cli, "goes", "--file", os.path.join(tmp, "missing.nc"))
        check(code == 1 and err.startswith("error: ") and "missing.nc" in err, f"missing file: {code} {err!r}")
        for args in [["goes"], ["goes", "--file", real[0], "--sat", "16"], ["goes", "--file", real[0], "--start", "25:00",
                     "--end", "26:00"], ["goes", "--file", real[0], "--start", "10:00"],
                     ["goes", "--file", real[0], "--flare", "10:00"]]:
            code, _, err = run(cli, *args)
            check(code == 2 and err.startswith("error: "), f"usage error for {args}: {code} {err!r}")
        return summary()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
