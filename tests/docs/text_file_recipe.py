#!/usr/bin/env python3
"""The manual's recipe for reading the text star file, run as written.

The indented block of VESTRAN.TXT that begins "import numpy as np" and
opens 'stars.txt' is run on a text file that vestran writes from a
catalogue with a blank spectral type and declinations on both sides of
10 degrees; every value it reads must print back as the line.

    text_file_recipe.py VESTRAN.TXT VESTRAN CATALOGUE
"""
import os
import re
import subprocess
import sys
import tempfile

try:
    import numpy as np  # noqa: F401 (the recipe imports it)
except ImportError:
    print("no numpy in this python: skipped")
    sys.exit(77)

manual, vestran, catalogue = sys.argv[1:4]
text = open(manual, encoding="utf-8").read()
block = re.search(r"^( +)import numpy as np\n\1with open\('stars\.txt'.*?(?=\n\n)", text, re.M | re.S)
if not block:
    sys.exit("no recipe for the text star file in the manual")
indent = len(block.group(1))
code = "\n".join(line[indent:] for line in block.group(0).split("\n"))

with tempfile.TemporaryDirectory() as tmp:
    lines = open(catalogue, encoding="ascii", newline="").read().split("\n")
    # A star with a blank spectral type, so that the blank-separated fields
    # of its line shift.
    for i, line in enumerate(lines):
        if len(line) > 30 and not line.startswith("N"):
            lines[i] = line[:24] + "  " + line[26:]
            break
    with open(os.path.join(tmp, "cat.dat"), "w", encoding="ascii", newline="") as f:
        f.write("\n".join(lines))
    subprocess.run([vestran, "cat.dat", "stars.txt", "t", "99"], cwd=tmp, check=True,
                   stdout=subprocess.DEVNULL)
    raw = open(os.path.join(tmp, "stars.txt"), "rb").read()
    scope = {}
    cwd = os.getcwd()
    os.chdir(tmp)
    try:
        exec(code, scope)
    finally:
        os.chdir(cwd)

written = raw.split(b"\r\n")[:-1]
assert len(scope["number"]) == len(written), "one row per line"
assert any(s == "  " for s in scope["sptype"]), "the blank spectral type is read"
assert any(abs(d) >= 10 for d in scope["dec_deg"]) and any(abs(d) < 10 for d in scope["dec_deg"])
for i, line in enumerate(written):
    again = "%6ld %4.1f %2s %10.6f %+10.7f %+7.4f %+6.3f" % (
        scope["number"][i], scope["mag"][i], scope["sptype"][i], scope["ra_h"][i],
        scope["dec_deg"][i], scope["pm_ra_s_yr"][i], scope["pm_dec_as_yr"][i])
    assert again.encode("ascii") == line, f"line {i + 1}: {line!r} read back as {again!r}"
print(f"the recipe reads all {len(written)} lines back exactly")
