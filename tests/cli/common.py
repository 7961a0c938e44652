"""What the checks of solvanta-cli share: counting checks, comparing numbers, running
the tool, the noise reduction computed independently with numpy, and writing a GOES
XRS day as netCDF."""
import json
import subprocess

import numpy as np

failures = []
_checks = 0


def check(cond, what):
    """Counts one check; a failed one is printed and remembered."""
    global _checks
    _checks += 1
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def close(a, b, rel=1e-6, floor=0.0):
    """Whether a lies within rel of b, relative to |b| but never to less than floor;
    None only matches None."""
    if a is None or b is None:
        return a is None and b is None
    return abs(a - b) <= rel * max(floor, abs(b))


def run(cli, *args, preexec=None):
    p = subprocess.run([cli, *args], capture_output=True, text=True, preexec_fn=preexec)
    return p.returncode, p.stdout, p.stderr


def run_json(cli, *args):
    """Runs a command that succeeds and prints one line of JSON; returns it parsed."""
    code, out, err = run(cli, *args)
    if code != 0:
        raise AssertionError(f"{args}: exit {code}: {err}")
    lines = out.strip().splitlines()
    assert len(lines) == 1, f"{args}: expected one line of JSON, got {out!r}"
    return json.loads(lines[0])


def reduce_ref(data, low, high):
    """Noise reduction: each channel minus its mean, clipped to [low, high], in dB."""
    d = data.astype(np.float64)
    d = d - d.mean(axis=1, keepdims=True)
    d = np.minimum(np.maximum(d, low), high)
    return d * 2500.0 / 255.0 / 25.4


def summary():
    """Prints the closing line of the checks and returns the exit status."""
    print(f"{_checks - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


def write_xrs_day(path, times, xrsa, xrsb, flags=None):
    """A GOES XRS file as the archive's one-minute files are laid out: an unlimited time
    axis in seconds since 2000-01-01 12:00 and both channels as float32 W/m²; with
    `flags`, the same flag per sample in xrsa_flag and xrsb_flag."""
    import netCDF4  # only the GOES checks need it

    with netCDF4.Dataset(path, "w") as ds:
        ds.createDimension("time", None)
        tv = ds.createVariable("time", "f8", ("time",), fill_value=-9999.0)
        tv.units = "seconds since 2000-01-01 12:00:00"
        tv[:] = netCDF4.date2num(times, tv.units)
        for name, values in [("xrsa_flux", xrsa), ("xrsb_flux", xrsb)]:
            v = ds.createVariable(name, "f4", ("time",), fill_value=-9999.0)
            v.units = "W m-2"
            v[:] = values
        if flags is not None:
            for name in ("xrsa_flag", "xrsb_flag"):
                ds.createVariable(name, "u1", ("time",))[:] = flags
