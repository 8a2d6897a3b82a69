#!/usr/bin/env python3
"""The decode formulas of the manual and the man page, run as written.

Every line "Decode: NAME = EXPRESSION [for codes CONDITION]" of the given
files is evaluated on numpy arrays of every 16-bit code, in the dtype the
binary file has ('<u2' for r and d, '<i2' for m, pra and pdec), and must
give for each code the double nearest to the exact value the code stands
for. A formula that multiplies a 16-bit column by an integer before it
becomes a double wraps, and fails here (code 64535 of r read as 0.63 h).
"""
import re
import sys
from fractions import Fraction

try:
    import numpy as np
except ImportError:
    print("no numpy in this python: skipped")
    sys.exit(77)

# The code each formula reads, its dtype, and the exact value of a code.
CODES = {
    "r": ("<u2", lambda c: Fraction(c * 24, 65536)),
    "d": ("<u2", lambda c: Fraction(c * 180, 65536) - 90),
    "m": ("<i2", lambda c: Fraction(c, 100) if c >= 0 else Fraction(c - 1, 100)),
    "pra": ("<i2", lambda c: Fraction(c, 10000)),
    "pdec": ("<i2", lambda c: Fraction(c, 1000)),
}
LINE = re.compile(r"Decode: (\w+) = (.+?)(?: for codes (.+?))?\s*$")


def check(path):
    found = 0
    problems = []
    with open(path, encoding="utf-8") as f:
        for number, text in enumerate(f, 1):
            m = LINE.search(text)
            if not m:
                continue
            found += 1
            expression, condition = m.group(2), m.group(3)
            names = [n for n in CODES if re.search(r"\b%s\b" % n, expression)]
            if len(names) != 1:
                problems.append("%s:%d: no single code in %r" % (path, number, expression))
                continue
            name = names[0]
            dtype, exact = CODES[name]
            info = np.iinfo(np.dtype(dtype))
            codes = np.arange(info.min, info.max + 1, dtype=np.int64).astype(dtype)
            if condition:
                codes = codes[eval(condition, {}, {name: codes})]
            got = np.asarray(eval(expression, {}, {name: codes}))
            if got.dtype != np.float64:
                problems.append("%s:%d: %r gives %s, not float64" % (path, number, expression, got.dtype))
                continue
            want = np.array([float(exact(int(c))) for c in codes])
            bad = np.nonzero(got != want)[0]
            if bad.size:
                c = int(codes[bad[0]])
                problems.append("%s:%d: %r for code %d gives %r, not %r (%d codes wrong)"
                                % (path, number, expression, c, float(got[bad[0]]),
                                   float(want[bad[0]]), bad.size))
    if found == 0:
        problems.append("%s: no decode formula found" % path)
    return found, problems


def main(paths):
    failed = False
    for path in paths:
        found, problems = check(path)
        for p in problems:
            print(p)
        failed |= bool(problems)
        print("%s: %d decode formulas checked" % (path, found))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
