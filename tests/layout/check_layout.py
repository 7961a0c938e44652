#!/usr/bin/python3
"""Checks the rules the program's layers keep, on the sources and the build files:

- the main window keeps its state in the session and its widgets in one struct: it
  declares at most 20 public data members;
- nothing under src/ runs a nested event loop that excludes user input or pumps events
  by hand (processEvents): long work runs as jobs off the GUI thread;
- the main window reaches the network only through the archive library;
- solvanta-cli links no window library.

Usage: check_layout.py --source DIR
"""
import argparse
import pathlib
import re
import sys

MAX_PUBLIC_DATA_MEMBERS = 20


def strip_templates(text):
    """Removes <...> groups (nested) so that commas and parentheses inside them do not count."""
    out, depth = [], 0
    for ch in text:
        if ch == "<":
            depth += 1
        elif ch == ">" and depth:
            depth -= 1
        elif depth == 0:
            out.append(ch)
    return "".join(out)


def public_data_members(header, class_name):
    text = re.sub(r"//[^\n]*", "", header.read_text())
    start = re.search(r"class\s+" + class_name + r"\b[^;{]*\{", text)
    if not start:
        raise SystemExit(f"{header}: no class {class_name}")
    body, depth, i = [], 1, start.end()
    while depth and i < len(text):
        ch = text[i]
        depth += ch == "{"
        depth -= ch == "}"
        body.append(ch)
        i += 1
    body = "".join(body)
    # Statements at the class's own level: drop nested bodies (inline functions, structs).
    flat, depth = [], 0
    for ch in body:
        if ch == "{":
            depth += 1
            if depth == 1:
                flat.append(";")
            continue
        if ch == "}":
            depth -= 1
            continue
        if depth == 0:
            flat.append(ch)
    members, access = [], "private"
    for statement in "".join(flat).split(";"):
        statement = " ".join(statement.split())
        for label in re.findall(r"\b(public|protected|private|signals|public slots|private slots)\s*:", statement):
            access = "slots" if "slots" in label or label == "signals" else label
        statement = re.sub(r".*\b(public|protected|private|signals|slots)\s*:", "", statement).strip()
        if access != "public" or not statement:
            continue
        if re.match(r"(Q_OBJECT|using|friend|typedef|static|enum|struct|class|template)\b", statement):
            continue
        bare = strip_templates(statement)
        if "(" in bare.split("=")[0]:
            continue  # a function
        names = [d.split("=")[0].strip() for d in bare.split("=")[0].split(",")]
        members += [n.split()[-1].lstrip("*&") for n in names if n.split()]
    return members


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--source", required=True)
    src = pathlib.Path(ap.parse_args().source) / "src"
    problems = []

    members = public_data_members(src / "gui_main" / "main_window.h", "MainWindow")
    if len(members) > MAX_PUBLIC_DATA_MEMBERS:
        problems.append(f"MainWindow declares {len(members)} public data members (at most {MAX_PUBLIC_DATA_MEMBERS}): "
                        + ", ".join(members))

    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        text = path.read_text()
        for word in ("processEvents", "ExcludeUserInputEvents"):
            if word in text:
                problems.append(f"{path.relative_to(src.parent)} uses {word}")
        if path.parent.name == "gui_main" and (re.search(r'#include\s+"http\.h"', text) or "net::" in text):
            problems.append(f"{path.relative_to(src.parent)} calls the network layer directly")

    cli = (src / "cli" / "CMakeLists.txt").read_text()
    for block in re.findall(r"target_link_libraries\(\s*solvanta-cli\b([^)]*)\)", cli):
        for lib in re.findall(r"\bsolvanta_\w+_gui\b|\bsolvanta_gui\b", block):
            problems.append(f"solvanta-cli links the window library {lib}")

    for p in problems:
        print(p)
    print(f"MainWindow public data members: {len(members)}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
