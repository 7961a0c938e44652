#!/usr/bin/python3
"""solvanta-cli bursts find: the candidates of files opened as File > Open does, checked
against bursts written into files with astropy and against a real recording's type II
burst; parameters echoed; bad options refused."""
import argparse
import os
import re
import shutil
import sys
import tempfile

import numpy as np
from astropy.io import fits

from common import check, run, run_json, summary

UT = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$")


def write_file(path, data, freqs, time_obs, date_obs):
    hdu = fits.PrimaryHDU(data)
    hdu.header["TIME-OBS"] = time_obs
    hdu.header["DATE-OBS"] = date_obs
    cols = fits.ColDefs([
        fits.Column(name="TIME", format=f"{data.shape[1]}D8.3", array=[np.arange(data.shape[1]) * 0.25]),
        fits.Column(name="FREQUENCY", format=f"{len(freqs)}D8.3", array=[freqs]),
    ])
    fits.HDUList([hdu, fits.BinTableHDU.from_columns(cols)]).writeto(path, overwrite=True)
    return path


def quarter_hour(rng, bursts):
    """A 15-minute file of 200 channels (870 to 45 MHz) with type III bursts at the given
    seconds, each sweeping channels 30 to 150 in 2 s."""
    freqs = np.linspace(870, 45, 200)
    data = 100 + (np.arange(200)[:, None] % 9) * 6 + rng.normal(0, 1.2, (200, 3600))
    t = np.arange(3600) * 0.25
    for t0 in bursts:
        for r in range(30, 151):
            x = t - (t0 + 2.0 * (r - 30) / 120)
            data[r] += 15 * np.where(x < 0, np.exp(-x * x * 20), np.exp(-np.clip(x, 0, None)))
    return np.clip(np.rint(data), 0, 255).astype(np.uint8), freqs


def seconds(ut):
    h, m, s = ut[11:].split(":")
    return int(h) * 3600 + int(m) * 60 + float(s)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--data", required=True)
    a = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="solvanta-bursts-")
    try:
        rng = np.random.default_rng(33)
        # Two quarter hours of one receiver, joined in time: a burst in each, the second
        # one just before midnight ends.
        first, freqs = quarter_hour(rng, [200.0])
        second, _ = quarter_hour(rng, [600.0])
        p1 = write_file(os.path.join(tmp, "TEST_20240510_233000_01.fit"), first, freqs, "23:30:00.250", "2024/05/10")
        p2 = write_file(os.path.join(tmp, "TEST_20240510_234500_01.fit"), second, freqs, "23:45:00.250", "2024/05/10")
        out = run_json(a.cli, "bursts", "find", p2, p1, "--merge-gap", "20", "--threshold", "4.5")
        check(out["files"] == [os.path.basename(p2), os.path.basename(p1)], f"files as given: {out['files']}")
        check(out["parameters"]["merge_gap"] == 20 and out["parameters"]["threshold"] == 4.5,
              f"options echoed: {out['parameters']}")
        check(out["parameters"]["min_significance"] == 10 and out["parameters"]["background"] == 600, "defaults echoed")
        check(set(out["left_out"]) == {"channels", "spikes", "blips"}, f"left_out: {out['left_out']}")
        cands = out["candidates"]
        check(len(cands) == 2, f"one candidate per burst: {cands}")
        expected = [23 * 3600 + 30 * 60 + 0.25 + 200, 23 * 3600 + 45 * 60 + 0.25 + 600]
        for c, t0 in zip(cands, expected):
            check(set(c) == {"start", "end", "freq_low", "freq_high", "type", "peak_excess", "drift_mhz_s"},
                  f"candidate fields: {sorted(c)}")
            check(UT.match(c["start"]) and UT.match(c["end"]), f"UT times: {c['start']} {c['end']}")
            check(c["start"].startswith("2024-05-10T"), f"the day: {c['start']}")
            check(abs(seconds(c["start"]) - t0) <= 2, f"start {c['start']} near {t0} s after midnight")
            check(2 <= seconds(c["end"]) - seconds(c["start"]) <= 12, f"span {c['start']} to {c['end']}")
            check(abs(c["freq_high"] - freqs[30]) < 15 and abs(c["freq_low"] - freqs[150]) < 15,
                  f"band {c['freq_low']}-{c['freq_high']} MHz")
            check(c["type"] == "III", f"type {c['type']}")
            check(c["drift_mhz_s"] is not None and c["drift_mhz_s"] < 0, f"drift {c['drift_mhz_s']}")

        # The well-known type II burst of Birr, 7 June 2011, about 06:34 to 06:37 UT.
        bir = os.path.join(a.data, "callisto", "BIR_20110607_062400_10.fit")
        found = run_json(a.cli, "bursts", "find", bir)["candidates"]
        ii = [c for c in found if seconds(c["start"]) <= 6 * 3600 + 37 * 60 and seconds(c["end"]) >= 6 * 3600 + 34 * 60]
        check(len(ii) >= 1, f"a candidate over 06:34-06:37: {found}")
        check(any(c["type"] == "II" and c["freq_low"] < 30 and c["freq_high"] > 40 for c in ii),
              f"the type II lane: {ii}")

        for bad in (["--threshold", "0"], ["--spike-samples", "1.5"], ["--no-such-option", "1"], []):
            code, _, err = run(a.cli, "bursts", "find", *([p1] if bad else []), *bad)
            check(code == 2 and "error:" in err, f"bursts find {bad}: exit {code}, {err!r}")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
