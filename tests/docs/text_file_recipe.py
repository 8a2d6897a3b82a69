#!/usr/bin/env python3
"""The manual's recipes for reading the text star file, run as written.

The indented blocks of VESTRAN.TXT that begin "import numpy as np" (and
open 'stars.txt') and "import pandas as pd" are run on a text file that
vestran writes from a catalogue with a blank spectral type, one that ends
in a blank, and declinations on both sides of 10 degrees; every value the
numpy recipe reads must print back as the line, and the pandas recipe must
read the same values (where pandas is installed).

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


def recipe(pattern):
    """The indented block of the manual that begins with `pattern`."""
    block = re.search(r"^( +)" + pattern + r".*?(?=\n\n)", text, re.M | re.S)
    if not block:
        sys.exit("no recipe for the text star file in the manual: " + pattern)
    indent = len(block.group(1))
    return "\n".join(line[indent:] for line in block.group(0).split("\n"))


code = recipe(r"import numpy as np\n +with open\('stars\.txt'")
pandas_code = recipe(r"import pandas as pd\n")
try:
    import pandas  # noqa: F401
except ImportError:
    pandas_code = None

with tempfile.TemporaryDirectory() as tmp:
    lines = open(catalogue, encoding="ascii", newline="").read().split("\n")
    # A star with a blank spectral type, so that the blank-separated fields
    # of its line shift, and one whose type ends in a blank.
    stars = [i for i, line in enumerate(lines) if len(line) > 30 and not line.startswith("N")]
    lines[stars[0]] = lines[stars[0]][:24] + "  " + lines[stars[0]][26:]
    lines[stars[1]] = lines[stars[1]][:24] + "K " + lines[stars[1]][26:]
    with open(os.path.join(tmp, "cat.dat"), "w", encoding="ascii", newline="") as f:
        f.write("\n".join(lines))
    subprocess.run([vestran, "cat.dat", "stars.txt", "t", "99"], cwd=tmp, check=True,
                   stdout=subprocess.DEVNULL)
    raw = open(os.path.join(tmp, "stars.txt"), "rb").read()
    scope = {}
    cwd = os.getcwd()
    os.chdir(tmp)
    pandas_scope = {}
    try:
        exec(code, scope)
        if pandas_code:
            exec(pandas_code, pandas_scope)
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
if pandas_code:
    frame = pandas_scope["stars"]
    for column in ("number", "mag", "sptype", "ra_h", "dec_deg", "pm_ra_s_yr", "pm_dec_as_yr"):
        assert list(frame[column]) == list(scope[column]), f"pandas reads column {column} otherwise"
    print(f"both recipes read all {len(written)} lines back exactly")
else:
    print(f"the numpy recipe reads all {len(written)} lines back exactly (no pandas: its recipe not run)")
