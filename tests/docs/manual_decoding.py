#!/usr/bin/env python3
"""The magnitude decoding of the manual's C and Python examples, as written.

The C expression of the printf call and the numpy line "mag = ..." of
VESTRAN.TXT's section on reading the binary file are taken from the text,
the C one compiled into a small program, and both run over every 16-bit
code of the "m" field; each must give the double nearest to the value the
code stands for (code / 100, and (code - 1) / 100 below 0: Sirius, -1.4,
is code -139).

    manual_decoding.py VESTRAN.TXT C++-COMPILER
"""
import os
import re
import subprocess
import sys
import tempfile
from fractions import Fraction

try:
    import numpy as np
except ImportError:
    print("no numpy in this python: skipped")
    sys.exit(77)

manual, compiler = sys.argv[1], sys.argv[2]
text = open(manual, encoding="utf-8").read()
c_expr = re.search(r"^\s*(r\.m\b[^,]*),\s*$", text, re.M)
py_line = re.search(r"^\s*(mag = np\.where\(.*\))", text, re.M)
py_cast = re.search(r"^\s*(m = stars\['m'\].*)$", text, re.M)
if not (c_expr and py_line and py_cast):
    sys.exit("the C or the Python decoding of the magnitude is not in the manual")

codes = np.arange(-32768, 32768, dtype=np.int64)
want = [float(Fraction(int(c), 100) if c >= 0 else Fraction(int(c) - 1, 100)) for c in codes]


def compare(name, got):
    bad = [(int(c), g, w) for c, g, w in zip(codes, got, want) if g != w]
    if bad:
        sys.exit(f"{name}: {len(bad)} codes decode wrong, e.g. code {bad[0][0]}: {bad[0][1]!r}, "
                 f"not {bad[0][2]!r}")
    print(f"{name}: all 65536 codes decode to the nearest double (-139 -> {got[32768 - 139]!r})")


stars = {"m": codes.astype("<i2")}
scope = {"np": np, "stars": stars}
exec(py_cast.group(1), scope)
exec(py_line.group(1), scope)
compare("Python", [float(v) for v in scope["mag"]])

program = """
#include <stdint.h>
#include <stdio.h>
struct { int16_t m; } r;
int main() {
  for (long c = -32768; c < 32768; ++c) {
    r.m = (int16_t)c;
    printf("%a\\n", (double)(EXPR));
  }
}
""".replace("EXPR", c_expr.group(1))
with tempfile.TemporaryDirectory() as tmp:
    source, binary = os.path.join(tmp, "mag.cpp"), os.path.join(tmp, "mag")
    open(source, "w").write(program)
    subprocess.run([compiler, "-O1", "-o", binary, source], check=True)
    out = subprocess.run([binary], check=True, capture_output=True, text=True).stdout.split()
compare("C", [float.fromhex(v) for v in out])
