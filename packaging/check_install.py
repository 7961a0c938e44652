#!/usr/bin/env python3
"""Installs the build into a fresh folder and checks the installed tree: the programs,
the resources where the installed programs look for them, the desktop entry and its
icon, the AppStream metadata, the MIME type, the manual pages and the package's
documentation files."""
import argparse
import configparser
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

APP_ID = "org.solvanta.Solvanta"
# The tool-bar icons the main window loads.
# The recording File > Open Example opens.
EXAMPLE = "BIR_20110607_062400_10.fit"
TOOLBAR_ICONS = ["open.svg", "export.svg", "undo.svg", "redo.svg", "download.svg", "drift.svg",
                 "isolate.svg", "max.svg", "reset_selection.svg", "reset_all.svg"]

failures = []
checks = [0]


def check(ok, what):
    checks[0] += 1
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--source-dir", required=True)
    ap.add_argument("--data-from-bin", required=True)
    ap.add_argument("--programs", nargs="+", required=True)
    ap.add_argument("--helpers", nargs="*", default=[], help="programs the installed ones start (paths under the prefix)")
    args = ap.parse_args()

    prefix = tempfile.mkdtemp(prefix="solvanta-install-")
    try:
        run = subprocess.run(["cmake", "--install", args.build_dir, "--prefix", prefix],
                             capture_output=True, text=True)
        check(run.returncode == 0, "cmake --install succeeds: " + run.stderr.strip())
        if run.returncode != 0:
            return 1
        check_tree(prefix, args)
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
    print("%d passed, %d failed" % (checks[0] - len(failures), len(failures)))
    return 1 if failures else 0


def check_tree(prefix, args):
    bindir = os.path.join(prefix, "bin")
    share = os.path.join(prefix, "share")

    for program in args.programs:
        path = os.path.join(bindir, program)
        check(os.path.isfile(path) and os.access(path, os.X_OK), "bin/%s is an executable" % program)
    for helper in args.helpers:
        path = os.path.join(prefix, helper)
        check(os.path.isfile(path) and os.access(path, os.X_OK), "%s is an executable" % helper)
    for name in ("solvanta", "solvanta-cli"):
        check(name in args.programs, "%s is among the installed programs" % name)

    # The installed programs find their resources at bin/<data-from-bin>/assets/icons.
    data = os.path.normpath(os.path.join(bindir, args.data_from_bin))
    check(data == os.path.join(share, "solvanta"), "resources under share/solvanta (%s)" % args.data_from_bin)
    source_icons = sorted(f for f in os.listdir(os.path.join(args.source_dir, "assets", "icons")) if f.endswith(".svg"))
    for icon in sorted(set(TOOLBAR_ICONS) | set(source_icons)):
        path = os.path.join(data, "assets", "icons", icon)
        check(os.path.isfile(path) and ET.parse(path).getroot().tag.endswith("svg"),
              "tool-bar icon %s installed as SVG" % icon)

    # The example recording File > Open Example opens, byte for byte the one of the sources.
    for example in sorted(os.listdir(os.path.join(args.source_dir, "assets", "examples"))):
        path = os.path.join(data, "assets", "examples", example)
        with open(os.path.join(args.source_dir, "assets", "examples", example), "rb") as f:
            source = f.read()
        same = os.path.isfile(path) and open(path, "rb").read() == source
        check(same and source[:9] == b"SIMPLE  =", "example recording %s installed" % example)
    check(os.path.isfile(os.path.join(data, "assets", "examples", EXAMPLE)), "the example File > Open Example opens")

    # Desktop entry: valid, runs an installed program with the files, opens FITS.
    desktop = os.path.join(share, "applications", APP_ID + ".desktop")
    check(os.path.isfile(desktop), "desktop entry installed")
    if os.path.isfile(desktop):
        v = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
        check(v.returncode == 0 and "error" not in v.stdout, "desktop-file-validate: " + v.stdout.strip())
        entry = configparser.ConfigParser(interpolation=None, strict=True)
        entry.optionxform = str
        entry.read(desktop, encoding="utf-8")
        d = entry["Desktop Entry"]
        exec_words = d.get("Exec", "").split()
        check(exec_words[:1] == ["solvanta"] and "solvanta" in args.programs, "Exec runs the installed solvanta")
        check(exec_words[1:] == ["%F"], "Exec passes the chosen files (%F)")
        mimes = [m for m in d.get("MimeType", "").split(";") if m]
        for m in ("application/fits", "image/fits", "application/x-compressed-fits"):
            check(m in mimes, "MimeType lists " + m)
        icon = d.get("Icon", "")
        check(icon == APP_ID, "Icon names the application icon")
        for sub in ["scalable/apps/%s.svg" % icon] + ["%dx%d/apps/%s.png" % (s, s, icon) for s in (48, 64, 128, 256)]:
            path = os.path.join(share, "icons", "hicolor", sub)
            check(os.path.isfile(path), "application icon hicolor/" + sub)
            if sub.endswith(".png") and os.path.isfile(path):
                with open(path, "rb") as f:
                    head = f.read(24)
                size = int(sub.split("x")[0])
                check(head[:8] == b"\x89PNG\r\n\x1a\n" and int.from_bytes(head[16:20], "big") == size
                      and int.from_bytes(head[20:24], "big") == size, "icon %s is a %d px PNG" % (sub, size))

    # MIME type of compressed FITS files, as the desktop entry names it.
    mime = os.path.join(share, "mime", "packages", "solvanta.xml")
    check(os.path.isfile(mime), "MIME package installed")
    if os.path.isfile(mime):
        ns = {"m": "http://www.freedesktop.org/standards/shared-mime-info"}
        types = ET.parse(mime).getroot().findall("m:mime-type", ns)
        globs = [g.get("pattern") for t in types for g in t.findall("m:glob", ns)]
        check([t.get("type") for t in types] == ["application/x-compressed-fits"] and "*.fit.gz" in globs,
              "MIME package defines *.fit.gz")

    # AppStream metadata: valid, launches the desktop entry.
    metainfo = os.path.join(share, "metainfo", APP_ID + ".metainfo.xml")
    check(os.path.isfile(metainfo), "AppStream metainfo installed")
    if os.path.isfile(metainfo):
        v = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo], capture_output=True, text=True)
        check(v.returncode == 0, "appstreamcli validate --no-net: " + v.stdout.strip().splitlines()[-1])
        root = ET.parse(metainfo).getroot()
        check(root.findtext("id") == APP_ID, "metainfo id is " + APP_ID)
        check(root.findtext("launchable") == APP_ID + ".desktop", "metainfo launches the desktop entry")
        binaries = [b.text for b in root.iter("binary")]
        check(all(b in args.programs for b in binaries) and "solvanta" in binaries,
              "metainfo names installed programs only: %s" % binaries)

    # Manual pages: compressed without a time stamp, one for the command-line tool.
    mandir = os.path.join(share, "man", "man1")
    check(os.path.isfile(os.path.join(mandir, "solvanta-cli.1.gz")), "man page of solvanta-cli installed")
    for page in sorted(os.listdir(mandir)) if os.path.isdir(mandir) else []:
        path = os.path.join(mandir, page)
        with open(path, "rb") as f:
            head = f.read(10)
        with gzip.open(path, "rt", encoding="utf-8") as f:
            text = f.read()
        program = page[:-len(".1.gz")]
        check(head[:2] == b"\x1f\x8b" and head[4:8] == b"\0\0\0\0", "%s is gzip without a time stamp" % page)
        check(text.startswith(".TH " + program.upper() + " 1 "), "%s has the title of %s" % (page, program))
        check(program in args.programs, "%s documents an installed program" % page)

    doc = os.path.join(share, "doc", "solvanta")
    check(os.path.isfile(os.path.join(doc, "copyright")), "copyright file installed")
    changelog = os.path.join(doc, "changelog.gz")
    check(os.path.isfile(changelog), "changelog.gz installed")
    if os.path.isfile(changelog):
        with gzip.open(changelog, "rt", encoding="utf-8") as f:
            first = f.readline()
        project_version = read_project_version(args.source_dir)
        check(first.startswith("solvanta (%s)" % project_version),
              "changelog's latest entry is version %s: %s" % (project_version, first.strip()))


def read_project_version(source_dir):
    with open(os.path.join(source_dir, "CMakeLists.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("project(") and "VERSION" in line:
                return line.split("VERSION")[1].split()[0]
    return "?"


if __name__ == "__main__":
    sys.exit(main())
