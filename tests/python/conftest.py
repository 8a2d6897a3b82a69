"""Shared helpers of the Python tests: the programs under test, runs of
vestran on fixture catalogues, and vestran-dump's output as a table.

The programs come from the environment (VESTRAN_BIN, VESTRAN_DUMP_BIN, set
by ctest), the module from the source tree (VESTRAN_PYTHON_DIR)."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, os.environ.get("VESTRAN_PYTHON_DIR", str(HERE.parents[1] / "python")))

VESTRAN = os.environ.get("VESTRAN_BIN", str(HERE.parents[1] / "build" / "vestran"))
DUMP = os.environ.get("VESTRAN_DUMP_BIN", str(HERE.parents[1] / "build" / "vestran-dump"))
BRIGHT_STARS = HERE / "bright-stars.dat"
EDGE_STARS = HERE.parent / "dump" / "stars.dat"


def run(args, check=True, **kw):
    r = subprocess.run([str(a) for a in args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    if check and r.returncode != 0:
        raise AssertionError("%s ended with %d:\n%s%s" % (args, r.returncode, r.stdout.decode("latin-1"),
                                                         r.stderr.decode("latin-1")))
    return r


def write_star_file(tmp_path, catalogue, fmt, name="stars.bin", low="99", high="-99"):
    """vestran's binary file of every star of the catalogue in the window
    (high < mag <= low) with the format (its "b" added); returns its path."""
    work = Path(tmp_path)
    # vestran takes a first argument beginning with "/" for a usage request:
    # the catalogue is given by a relative name.
    local = work / ("in-" + Path(catalogue).name)
    if not local.exists():
        shutil.copyfile(catalogue, local)
    run([VESTRAN, local.name, name, "b" + fmt, low, high], cwd=work)
    return work / name


def write_catalogue(tmp_path, name, lines):
    path = Path(tmp_path) / name
    path.write_bytes(b"".join(line.encode("latin-1") + b"\n" for line in lines))
    return path


def unescape(text):
    """vestran-dump's spectral-type column back to its two bytes."""
    out, i = bytearray(), 0
    while i < len(text):
        if text[i] == "\\" and text[i + 1:i + 2] == "x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            out += text[i].encode("latin-1")
            i += 1
    return bytes(out)


def dump_table(path, fmt):
    """vestran-dump's lines for the file: (column names, rows of strings)."""
    text = run([DUMP, path, fmt]).stdout.decode("latin-1")
    assert text.endswith("\n")
    lines = [line.split("\t") for line in text[:-1].split("\n")]
    return lines[0], lines[1:]


def star_line(number, mag, sptype, ra, dec, pm_ra="+0.0000", pm_dec="+0.000", name=""):
    """A catalogue line in the PPM columns: ra "HH MM SS.sss", dec "+DD MM SS.ss"."""
    line = "%7d %-11s%4s %2s %s  %s  %s %s" % (number, name, mag, sptype, ra, dec, pm_ra, pm_dec)
    assert len(line) == 69 and line[27:29] == ra[:2] and line[41] == dec[0], line
    return line
