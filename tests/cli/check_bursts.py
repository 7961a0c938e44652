#!/usr/bin/env python3
"""solvanta-cli bursts list and archive event, checked against a reading of the same
rules written here in Python: burst lists in the network's format (both header
lengths, footers, spans without data, spans across midnight, Latin-1 station names,
repeated tabs, malformed lines), read from files and from a local archive host; and a
listed burst's covering files on a real day page of that archive, downloaded whole."""
import argparse
import datetime as dt
import functools
import gzip
import hashlib
import http.server
import os
import re
import sys
import tempfile
import threading
import urllib.parse

from common import check, run, run_json, summary

ARCHIVE = "/solarradio/data/2002-20yy_Callisto/"
LISTS = "/solarradio/data/BurstLists/2010-yyyy_Monstein/"

# The stations of these lists that are names of the station list: their spelling there
# and the other file prefix their files may carry (None: none).
KNOWN = {
    "BIR": ("BIR", None),
    "GLASGOW": ("GLASGOW", None),
    "HUMAIN": ("HUMAIN", None),
    "MRO": ("MRO", None),
    "MRT1": ("MRT1", None),
    "MEXART": ("MEXART", None),
    "UNAM": ("UNAM", None),
    "ALMATY": ("ALMATY", None),
    "ROMANIA": ("ROMANIA", None),
    "TRIEST": ("TRIEST", None),
    "ROSWELL-NM": ("ROSWELL-NM", None),
    "MALAYSIA_BANTING": ("Malaysia_Banting", None),
    "INDIA-GAURI": ("INDIA-GAURI", "GAURI"),
    "INDIA-OOTY": ("INDIA-OOTY", "OOTY"),
    "INDIA-NASHIK": ("INDIA-Nashik", "Nashik"),
    "INDIA-UDAIPUR": ("INDIA-UDAIPUR", "UDAIPUR"),
    "GERMANY-ESSEN": ("GERMANY-ESSEN", "ESSEN"),
    "AUSTRIA-KRUMBACH": ("AUSTRIA-Krumbach", "Krumbach"),
    "AUSTRALIA-ASSA": ("Australia-ASSA", "ASSA"),
    "SWISS-LANDSCHLACHT": ("SWISS-Landschlacht", "Landschlacht"),
    "SWISS-MUHEN": ("SWISS-MUHEN", "MUHEN"),
    "ALASKA-COHOE": ("ALASKA-COHOE", "COHOE"),
    "NORWAY-RANDABERG": ("NORWAY-RANDABERG", "RANDABERG"),
}

HEADER_8 = "".join(f"# {t}\n" for t in [
    "e-CALLISTO burst list", "Compiled from the stations' reports", "Times in UT", "Types after Wild (1950)",
    "? : uncertain type", "##:##-##:## : no data", "Date\tTime\tType\tStations", "--------"])
HEADER_11 = "".join(f"# {t}\n" for t in [
    "e-CALLISTO burst list", "Compiled from the stations' reports", "Times in UT", "Types after Wild (1950)",
    "? : uncertain type", "CTM : continuum", "U : U-burst", "##:##-##:## : no data", "Stations as in the archive",
    "Date\tTime\tType\tStations", "--------"])

# Lists in the network's format, as bytes.
LIST_FILES = {
    # An older month: eight header lines, Latin-1, CRLF, repeated tabs, spans without
    # data and a footer.
    "e-CALLISTO_2012_03.txt": (HEADER_8 +
        "20120305\t02:34-02:36\tIII\tBIR, SWISS-Zürich\n"
        "20120305\t\t03:10-03:29\t\tII\t\tSWISS-Landschlacht, Österreich-Süd,  bir\n"
        "20120306\t##:##-##:##\tIII\tBIR\n"
        "20120307\t04:00-04:01\tIII?\tINDIA-GAURI\n"
        "20120307\t##:##-##:##\t\n"
        "20120309\t23:50-00:12\tIV\tAUSTRIA-Krumbach,Australia-ASSA\n"
        "20120331\t23:59-00:04\tCTM\tMRO\n"
        "\n"
        "Total: 5 bursts\n"
        "Christian Monstein, ETH Zürich\n").replace("\n", "\r\n").encode("latin-1"),
    # A newer month: eleven header lines, UTF-8, the whole network, a malformed line.
    "e-CALLISTO_2024_08.txt": (HEADER_11 +
        "20240801\t10:01-10:05\tIII/V\tINDIA-OOTY, GERMANY-ESSEN, e-Callisto\n"
        "20240801\t12:00-12:30\tII\tMALAYSIA_BANTING,ROSWELL-NM\n"
        "20240802\t07:1-07:30\tIII\tBIR\n"
        "20240802\t07:20-07:30\tVI\tNORWAY-RANDABERG\tALASKA-COHOE\n"
        "20240803\t08:00-08:05\tU?\tSWISS-Grünwald, TRIEST\n"
        "20240804 09:00-09:05 III BIR\n"
        "20240831\t23:58-00:03\tIII\te-CALLISTO\n").encode("utf-8"),
    # The month of the real day page.
    "e-CALLISTO_2019_10.txt": (HEADER_11 +
        "20191005\t02:44-02:46\tV\tINDIA-Nashik, ALMATY, INDIA-UDAIPUR\n"
        "20191005\t06:40-06:52\tII/IV?\tGLASGOW, GERMANY-ESSEN, SWISS-Landschlacht, HUMAIN\n"
        "20191005\t10:01-10:03\tIII\tBIR, INDIA-GAURI, INDIA-OOTY, AUSTRIA-Krumbach, ROMANIA\n"
        "20191005\t13:15-13:15\tU\tUNAM, MEXART, SWISS-MUHEN\n"
        "20191005\t##:##-##:##\tIII\tBIR\n"
        "20191005\t23:58-00:03\tIII\te-Callisto\n").encode("utf-8"),
}


def decode(data):
    """UTF-8 when valid (a byte-order mark dropped), else Latin-1."""
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError:
        return data.decode("latin-1")


def prefixes_of(stations):
    out = []
    for s in stations:
        if s.lower() == "e-callisto":
            continue
        spelling, alias = KNOWN.get(s.upper(), (s, None))
        for p in (spelling, alias):
            if p and p.lower() not in [o.lower() for o in out]:
                out.append(p)
    return out


def read_list(data):
    """The list as the rules read it: events, malformed lines, skipped and no-data counts."""
    lines = decode(data).split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    events, malformed, skipped, no_data = [], [], 0, 0
    for number, line in enumerate(lines, 1):
        if line.endswith("\r"):
            line = line[:-1]
        text = line.strip()
        if not text or text.startswith("#"):
            continue
        if not re.fullmatch(r"[0-9]{8}", text.split()[0]):
            skipped += 1
            continue
        fields = [f.strip() for f in text.split("\t") if f.strip()]
        event = None
        try:
            day = dt.datetime.strptime(fields[0], "%Y%m%d") if re.fullmatch(r"[0-9]{8}", fields[0]) else None
        except ValueError:
            day = None
        if day is not None and len(fields) >= 2 and fields[1] == "##:##-##:##":
            no_data += 1
            continue
        m = re.fullmatch(r"([0-9]{2}):([0-9]{2})-([0-9]{2}):([0-9]{2})", fields[1]) if len(fields) >= 4 else None
        if day is not None and m:
            h0, m0, h1, m1 = map(int, m.groups())
            stations = []
            for f in fields[3:]:
                for s in f.split(","):
                    s = s.strip()
                    if s and s.lower() not in [o.lower() for o in stations]:
                        stations.append(s)
            if h0 < 24 and h1 < 24 and m0 < 60 and m1 < 60 and stations:
                start = day + dt.timedelta(hours=h0, minutes=m0)
                end = day + dt.timedelta(hours=h1, minutes=m1)
                if end < start:
                    end += dt.timedelta(days=1)
                event = {"start": start.strftime("%Y-%m-%dT%H:%M"), "end": end.strftime("%Y-%m-%dT%H:%M"),
                         "type": fields[2], "stations": stations, "prefixes": prefixes_of(stations)}
        if event:
            events.append(event)
        else:
            malformed.append({"line": number, "text": line})
    return {"events": events, "malformed": malformed, "skipped": skipped, "no_data": no_data}


def type_of_kind(type_text, wanted):
    parts = [p.strip().upper() for p in type_text.replace("?", "").split("/")]
    return all(w.strip().upper() in parts for w in wanted.replace("?", "").split("/"))


class Site(http.server.BaseHTTPRequestHandler):
    """A local archive host answering from a table of paths."""
    routes = {}  # path -> (status, bytes)
    asked = []

    def log_message(self, *args):
        pass

    def answer(self, with_body):
        path = urllib.parse.unquote(self.path)
        self.asked.append(path)
        status, body = self.routes.get(path, (404, b"not here"))
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if with_body:
            self.wfile.write(body)

    def do_GET(self):
        self.answer(True)

    def do_HEAD(self):
        self.answer(False)


def check_list_files(cli, tmp):
    for name, data in LIST_FILES.items():
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        expected = read_list(data)
        got = run_json(cli, "bursts", "list", "--file", path)
        check(got["source"] == path, f"{name}: source {got['source']}")
        for key in ("events", "malformed", "skipped", "no_data"):
            check(got[key] == expected[key], f"{name}: {key}\n  got      {got[key]}\n  expected {expected[key]}")
        for wanted in ("III", "II", "III/V"):
            got = run_json(cli, "bursts", "list", "--file", path, "--type", wanted)
            kept = [e for e in expected["events"] if type_of_kind(e["type"], wanted)]
            check(got["events"] == kept, f"{name} --type {wanted}: {got['events']}")
    # What the table must hold for the comparison to mean something.
    older = read_list(LIST_FILES["e-CALLISTO_2012_03.txt"])
    newer = read_list(LIST_FILES["e-CALLISTO_2024_08.txt"])
    check(older["skipped"] == 2 and older["no_data"] == 2 and len(older["events"]) == 5, f"2012_03 reads as {older}")
    check(any("Zürich" in s for e in older["events"] for s in e["stations"]), "a Latin-1 station name")
    check(older["events"][3]["end"] == "2012-03-10T00:12", "a span across midnight")
    check(older["events"][4]["end"] == "2012-04-01T00:04", "a span across the month's end")
    check([m["line"] for m in newer["malformed"]] == [14, 17], f"2024_08 malformed lines {newer['malformed']}")
    code, out, err = run(cli, "bursts", "list", "--file", os.path.join(tmp, "e-CALLISTO_2024_08.txt"))
    check(code == 0 and '"line": 14, "text": "20240802\\t07:1-07:30\\tIII\\tBIR"' in out,
          f"the malformed line is named by number and text: {out}")
    for args in (["--file", os.path.join(tmp, "missing.txt")],):
        code, out, err = run(cli, "bursts", "list", *args)
        check(code == 1 and out == "" and err.startswith("error: cannot read "), f"{args}: {code} {err}")
    for args in ([], ["--month", "2019-13"], ["--month", "2019-1"], ["--month", "2019-10", "--file", "x.txt"],
                 ["--file", "x.txt", "--type", "?"], ["list2"]):
        code, out, err = run(cli, "bursts", *(args if args == ["list2"] else ["list", *args]))
        check(code == 2 and out == "" and "usage:" in err, f"bursts list {args}: exit {code}, {err!r}")


def expected_event(pages, start, end, listed):
    """The covering files of [start, end + 60 s) on the day pages, station by station."""
    files = []  # (prefix, focus, start, name, url)
    seen = set()
    for day_url, html in pages:
        for href in re.findall(r'href="([^"]+)"', html):
            if not href.lower().endswith((".fit", ".fit.gz")):
                continue
            name = href.rsplit("/", 1)[-1]
            first = re.search(r"_[0-9]{8}_", name)
            if not first or first.start() == 0 or name in seen:
                continue
            m = re.match(r"_([0-9]{8})_([0-9]{2})([0-9]{2})([0-9]{2})_([0-9]+)\.", name[first.start():])
            if not m:
                continue
            h, mi, s = int(m.group(2)), int(m.group(3)), int(m.group(4))
            if h > 23 or mi > 59 or s > 59:
                continue
            seen.add(name)
            t = dt.datetime.strptime(m.group(1), "%Y%m%d") + dt.timedelta(hours=h, minutes=mi, seconds=s)
            files.append((name[:first.start()], m.group(5), t, name, urllib.parse.urljoin(day_url, href)))
    span_end = end + dt.timedelta(seconds=60)
    starts = {}  # (prefix, focus) -> the starts of that receiver's files
    for prefix, focus, t, _, _ in files:
        starts.setdefault((prefix.lower(), focus), []).append(t)
    covering = {}
    spelled = {}
    for prefix, focus, t, name, url in files:
        spelled.setdefault(prefix.lower(), prefix)
        later = [o for o in starts[(prefix.lower(), focus)] if o > t]
        f_end = min([t + dt.timedelta(minutes=15)] + later)
        if t < span_end and start < f_end:
            covering.setdefault(prefix.lower(), []).append(
                {"name": name, "url": url, "start": t.strftime("%Y-%m-%dT%H:%M:%S"),
                 "end": f_end.strftime("%Y-%m-%dT%H:%M:%S")})
    for v in covering.values():
        v.sort(key=lambda f: (f["start"], f["name"].lower()))
    out, shown = [], set()
    for name in listed:
        if name.lower() == "e-callisto":  # the whole network names no station
            continue
        spelling, alias = KNOWN.get(name.upper(), (name, None))
        keys = [k.lower() for k in (name, alias) if k]
        found = sorted((k for k in covering if k in keys and k not in shown), key=str.lower)
        for k in found:
            out.append({"name": spelled[k], "listed": name, "files": covering[k]})
            shown.add(k)
        if not found:
            out.append({"name": name, "listed": name, "files": []})
    for k in sorted((k for k in covering if k not in shown), key=lambda k: spelled[k].lower()):
        out.append({"name": spelled[k], "listed": None, "files": covering[k]})
    return out


def check_archive(cli, data, tmp):
    with gzip.open(os.path.join(data, "archive-pages", "ecallisto_resp1.html.gz"), "rb") as f:
        page = f.read()
    next_page = page.replace(b"20191005", b"20191006").replace(b"2019/10/05", b"2019/10/06")
    Site.routes = {
        ARCHIVE: (200, b"<html>archive</html>"),
        ARCHIVE + "2019/10/05/": (200, page),
        ARCHIVE + "2019/10/06/": (200, next_page),
        LISTS + "2019/e-CALLISTO_2019_10.txt": (200, LIST_FILES["e-CALLISTO_2019_10.txt"]),
        LISTS + "2019/e-CALLISTO_2019_11.txt": (200, HEADER_11.encode()),
        LISTS + "2019/e-CALLISTO_2019_12.txt": (500, b"trouble"),
    }
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Site)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    host = f"http://127.0.0.1:{server.server_address[1]}"
    saved = dict(os.environ)
    os.environ["SOLVANTA_CALLISTO_BASE"] = host
    try:
        # The month from the archive's host.
        got = run_json(cli, "bursts", "list", "--month", "2019-10")
        expected = read_list(LIST_FILES["e-CALLISTO_2019_10.txt"])
        check(got["source"] == host + LISTS + "2019/e-CALLISTO_2019_10.txt", f"source {got['source']}")
        check(got["events"] == expected["events"] and got["no_data"] == 1, f"--month 2019-10: {got}")
        got = run_json(cli, "bursts", "list", "--month", "2019-11")
        check(got["events"] == [] and got["malformed"] == [] and got["skipped"] == 0, f"a month without bursts: {got}")
        code, out, err = run(cli, "bursts", "list", "--month", "2009-05")
        check(code == 1 and out == "" and err == "error: no burst list for 2009-05\n", f"404: {code} {err!r}")
        code, out, err = run(cli, "bursts", "list", "--month", "2019-12")
        check(code == 1 and out == "" and "500" in err and "no burst list" not in err, f"500: {code} {err!r}")

        # Every listed burst of the page's day: its covering files, station by station.
        day_urls = {d: host + ARCHIVE + d.strftime("%Y/%m/%d/") for d in (dt.date(2019, 10, 5), dt.date(2019, 10, 6))}
        pages = {dt.date(2019, 10, 5): page.decode("utf-8"), dt.date(2019, 10, 6): next_page.decode("utf-8")}
        for e in expected["events"]:
            start = dt.datetime.strptime(e["start"], "%Y-%m-%dT%H:%M")
            end = dt.datetime.strptime(e["end"], "%Y-%m-%dT%H:%M")
            args = ["archive", "event", "--date", start.strftime("%Y-%m-%d"), "--start", start.strftime("%H:%M"),
                    "--end", end.strftime("%H:%M")]
            for s in e["stations"]:
                args += ["--station", s]
            got = run_json(cli, *args)
            days = sorted({start.date(), (end + dt.timedelta(seconds=59)).date()})
            want = expected_event([(day_urls[d], pages[d]) for d in days], start, end, e["stations"])
            check(got["day_urls"] == [day_urls[d] for d in days], f"{e['start']}: day_urls {got['day_urls']}")
            check(got["stations"] == want, f"{e['start']}: stations differ\n  got      {got['stations']}\n"
                                           f"  expected {want}")
            check(len([s for s in want if s["files"]]) >= 3, f"{e['start']}: too few stations to tell")
        across = expected["events"][-1]
        check(across["end"] == "2019-10-06T00:03", "the last listed burst runs past midnight")

        # Downloaded whole: every covering file of a burst, each served as a real file.
        shared = []
        for n in sorted(os.listdir(os.path.join(data, "callisto"))):
            if n.endswith(".fit.gz"):
                with open(os.path.join(data, "callisto", n), "rb") as f:
                    shared.append(f.read())
        bodies = {}
        for i, name in enumerate(re.findall(r'href="([^"]+\.fit\.gz)"', pages[dt.date(2019, 10, 5)])):
            bodies[name] = shared[i % len(shared)]
            Site.routes[ARCHIVE + "2019/10/05/" + name] = (200, bodies[name])
        folder = os.path.join(tmp, "event")
        got = run_json(cli, "archive", "event", "--date", "2019-10-05", "--start", "10:01", "--end", "10:03",
                       "--station", "INDIA-GAURI", "--dir", folder)
        names = [f["name"] for s in got["stations"] for f in s["files"]]
        check(len(names) >= 20, f"too few files to tell: {names}")
        check(got["downloaded"] == names and got["failed"] == [], f"downloaded {got['downloaded']} {got['failed']}")
        check(sorted(os.listdir(folder)) == sorted(names), f"the folder holds {sorted(os.listdir(folder))}")
        for n in names:
            with open(os.path.join(folder, n), "rb") as f:
                body = f.read()
            check(len(body) == len(bodies[n]) and hashlib.sha256(body).digest() == hashlib.sha256(bodies[n]).digest(),
                  f"{n} arrived as {len(body)} bytes of {len(bodies[n])}")

        # Failures and bad usage.
        code, out, err = run(cli, "archive", "event", "--date", "2019-10-07", "--start", "10:00", "--end", "10:05")
        check(code == 1 and out == "" and err == "error: Could not load FITS directory for selected date: HTTP 404 for "
              + host + ARCHIVE + "2019/10/07/\n", f"a day without a page: {code} {err!r}")
        asked = len(Site.asked)
        for args in (["--date", "2019-10-05", "--start", "24:00", "--end", "10:00"],
                     ["--date", "2019-10-05", "--start", "10:00"],
                     ["--date", "2019-02-30", "--start", "10:00", "--end", "10:05"],
                     ["--date", "2019-10-05", "--start", "10:00", "--end", "10:5"],
                     ["--date", "2019-10-05", "--start", "10:00", "--end", "10:05", "--station", " "]):
            code, out, err = run(cli, "archive", "event", *args)
            check(code == 2 and out == "" and "usage:" in err, f"archive event {args}: exit {code}, {err!r}")
        check(len(Site.asked) == asked, "bad usage never reaches the server")
    finally:
        os.environ.clear()
        os.environ.update(saved)
        server.shutdown()
        server.server_close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cli", required=True)
    p.add_argument("--data", required=True)
    a = p.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        check_list_files(a.cli, tmp)
        check_archive(a.cli, a.data, tmp)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
