"""python3 -m vestran: what vestran-dump does for a file, from the package.

check and dtype are the package's own (load() and dtype(), which agree
with vestran-dump); stats and svg run vestran-dump, the program that draws
the statistics and the map, found on PATH (or named by VESTRAN_DUMP).
"""

import argparse
import os
import shutil
import subprocess
import sys

from . import __version__
from ._layout import FormatMismatch, layout
from ._load import load

_EXIT_MISMATCH, _EXIT_USAGE = 1, 2


def _say(text):
    # One line, control characters shown escaped.
    shown = "".join(c if c.isprintable() else "\\x%02x" % ord(c) if ord(c) < 256 else c for c in text)
    sys.stderr.write("vestran: " + shown + "\n")


def _check(file, fmt):
    lay = layout(fmt)
    label = "standard input" if file == "-" else file
    try:
        records = load(sys.stdin.buffer, fmt, name=label) if file == "-" else load(file, fmt)
    except FormatMismatch as e:
        _say(str(e))
        return _EXIT_MISMATCH
    except (OSError, ValueError) as e:
        _say("%s: %s" % (label, e.strerror if isinstance(e, OSError) and e.strerror else e))
        return _EXIT_MISMATCH
    n = len(records)
    line = '%s: matches format "%s": ' % (label, fmt)
    if lay.count_header:
        line += "star count %d, " % n
    line += "%d-byte header pad, %d record%s of %d byte%s" % (
        lay.header_pad, n, "" if n == 1 else "s", lay.record_length, "" if lay.record_length == 1 else "s")
    print(line)
    return 0


def _dtype(fmt):
    if layout(fmt).record_length == 0:
        _say('format "%s" has no field codes and no record pad: its records are empty' % fmt)
        return _EXIT_USAGE
    lay = layout(fmt)
    fields = list(lay.fields) + ([("pad", "V%d" % lay.record_pad)] if lay.record_pad else [])
    print("dtype=%r, offset=%d" % (fields, lay.offset))
    return 0


def _dump(args):
    program = os.environ.get("VESTRAN_DUMP") or shutil.which("vestran-dump")
    if not program:
        _say("stats and svg are drawn by vestran-dump, which is not on PATH (install VESTRAN, "
             "or name it in VESTRAN_DUMP)")
        return _EXIT_MISMATCH
    return subprocess.run([program] + args).returncode


def _parser():
    p = argparse.ArgumentParser(
        prog="python3 -m vestran",
        description="Check, describe and look at a binary star file that vestran wrote with the "
                    "format string FORMAT. FILE - is standard input.",
        epilog="Exit status: 0 when FILE matches FORMAT, 1 when it does not or cannot be read, "
               "2 for a wrong command line. In Python: import vestran; help(vestran).")
    p.add_argument("-V", "--version", action="version", version="vestran (Python) " + __version__)
    sub = p.add_subparsers(dest="command", metavar="COMMAND")
    sub.required = True
    c = sub.add_parser("check", help="check FILE against FORMAT and print one line about it")
    c.add_argument("file", metavar="FILE")
    c.add_argument("format", metavar="FORMAT")
    d = sub.add_parser("dtype", help="print the numpy dtype and offset of FORMAT's records")
    d.add_argument("format", metavar="FORMAT")
    s = sub.add_parser("stats", help="counts, ranges, magnitude histogram and brightest stars (vestran-dump --stats)")
    s.add_argument("file", metavar="FILE")
    s.add_argument("format", metavar="FORMAT")
    m = sub.add_parser("svg", help="an all-sky map of the stars of FILE in OUT.svg (vestran-dump --svg)")
    m.add_argument("out", metavar="OUT.svg")
    m.add_argument("file", metavar="FILE")
    m.add_argument("format", metavar="FORMAT")
    m.add_argument("--mag-limit", metavar="M", help="a dot for every star of magnitude M or brighter")
    m.add_argument("--size", metavar="W", help="the width of the map in pixels")
    m.add_argument("--max-dots", metavar="N", help="at most N dots, the brightest; the others in the density layer")
    m.add_argument("--galactic", action="store_true", help="draw the galactic equator")
    m.add_argument("--ecliptic", action="store_true", help="draw the ecliptic")
    return p


def main(argv=None):
    a = _parser().parse_args(argv)
    if a.command == "check":
        return _check(a.file, a.format)
    if a.command == "dtype":
        return _dtype(a.format)
    if a.command == "stats":
        return _dump(["--stats", "--", a.file, a.format])
    extra = []
    for option in ("mag_limit", "size", "max_dots"):
        if getattr(a, option) is not None:
            extra += ["--" + option.replace("_", "-"), getattr(a, option)]
    for line in ("galactic", "ecliptic"):
        if getattr(a, line):
            extra.append("--" + line)
    return _dump(["--svg", a.out] + extra + ["--", a.file, a.format])


if __name__ == "__main__":
    sys.exit(main())
