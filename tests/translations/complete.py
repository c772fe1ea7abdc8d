#!/usr/bin/python3
"""The English translation is whole: every Russian text of the window's code is marked for
translation and translated, no translation keeps a Russian letter or loses an argument, and the
translation's source file lists exactly what the code holds now.

Usage: complete.py LUPDATE SOURCE_ROOT TS_FILE
"""
import html
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

CYRILLIC = re.compile(r"[\u0400-\u04FF]")
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
ARGUMENT = re.compile(r"%\d")


def messages(ts):
    """(context, source) -> (translation, its type) of every message."""
    found = {}
    for context in ET.parse(ts).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            translation = message.find("translation")
            found[(name, message.findtext("source"))] = (translation.text or "", translation.get("type"))
    return found


def code_without_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"^\s*//.*$|(?<=[;,{}()])\s*//.*$", "", text, flags=re.M)


def main(lupdate, root, ts):
    root = pathlib.Path(root)
    problems = []
    kept = messages(ts)

    with tempfile.TemporaryDirectory() as tmp:
        fresh = pathlib.Path(tmp) / "fresh.ts"
        shutil.copy(ts, fresh)
        run = subprocess.run([lupdate, "-silent", "-I", str(root), "-locations", "none", str(root / "app"), "-ts",
                              str(fresh)], capture_output=True, text=True)
        if run.returncode != 0 or run.stderr.strip():
            problems.append("lupdate: " + (run.stderr.strip() or "exit %d" % run.returncode))
        now = messages(fresh)
    for key, (text, kind) in sorted(now.items()):
        if kind == "unfinished":
            problems.append("not translated: [%s] %s" % key)
        elif kind in ("vanished", "obsolete"):
            problems.append("no longer in the code (run lupdate with -no-obsolete): [%s] %s" % key)
    for key, (text, kind) in sorted(kept.items()):
        if CYRILLIC.search(text):
            problems.append("Russian left in the translation: [%s] %s -> %s" % (key[0], key[1], text))
        if sorted(ARGUMENT.findall(key[1])) != sorted(ARGUMENT.findall(text)):
            problems.append("arguments differ: [%s] %s -> %s" % (key[0], key[1], text))

    sources = [source for (_, source), (_, kind) in now.items() if kind not in ("vanished", "obsolete")]
    for path in sorted((root / "app").rglob("*.cpp")) + sorted((root / "app").rglob("*.h")):
        for literal in LITERAL.findall(code_without_comments(path.read_text(encoding="utf-8"))):
            literal = html.unescape(literal.encode().decode("unicode_escape").encode("latin-1").decode("utf-8"))
            if CYRILLIC.search(literal) and not any(literal in source for source in sources):
                problems.append("not marked for translation: %s: \"%s\"" % (path.relative_to(root), literal))

    for problem in problems:
        print(problem)
    print("%d texts, %d problems" % (len(now), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
