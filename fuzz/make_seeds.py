#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are small on purpose: a few lines of the sample catalogue (its
header, CR LF line ends and a form feed), lines of every length around 32,
69 and 639 and far beyond, zero bytes, form feeds, 0x1A, and format strings
and limits from the manual. Run from anywhere; the files are rewritten
byte for byte.
"""
import pathlib

here = pathlib.Path(__file__).resolve().parent
sample = (here.parent / "data" / "sample.dat").read_bytes().split(b"\n")
header, stars = sample[0] + b"\n", [l + b"\n" for l in sample[1:-1]]
star = stars[0].rstrip(b"\r\n")  # one 131-character star line
page = next(i for i, l in enumerate(stars) if l.startswith(b"\f"))


def write(target, name, data):
    d = here / "corpus" / target
    d.mkdir(parents=True, exist_ok=True)
    (d / name).write_bytes(data)


def reader(name, catalogue, block=0, piece=0, error_at=None):
    err = b"\x00\x00" if error_at is None else bytes([0x80 | error_at >> 8, error_at & 0xFF])
    write("reader", name, bytes([block, piece]) + err + catalogue)


def line(n):  # a star line cut or stretched to n characters
    return (star * (n // len(star) + 1))[:n]


reader("sample-head", header + b"".join(stars[:4]))
reader("sample-page-break", b"".join(stars[page - 1:page + 2]), block=5)
reader("lengths", b"".join(line(n) + b"\n" for n in (0, 1, 31, 32, 33, 34, 68, 69, 70, 71)))
reader("long-lines", b"".join(line(n) + b"\n" for n in (638, 639, 640, 641, 1279, 1280, 4000)), block=17)
reader("long-lines-tiny-block", line(639) + b"\n" + line(700) + b"\r\n" + line(69), block=1, piece=3)
reader("zero-bytes", b"\x00" + line(68) + b"\n" + line(40) + b"\x00" + line(40) + b"\n" + b"\x00\n")
reader("form-feeds", b"\f" + line(69) + b"\n" + line(30) + b"\f\n" + line(30) + b"\n\f\f" + line(69) + b"\f")
reader("end-of-file-mark", header + stars[1] + b"\x1a")
reader("no-final-line-feed", stars[2].rstrip(b"\r\n"))
reader("cr-lf", b"\r\n".join(line(69) for _ in range(3)) + b"\r\n", block=10)
reader("read-error", b"".join(stars[:3]), piece=100, error_at=200)
reader("read-error-at-end", stars[0], error_at=len(stars[0]))
reader("south-zero", line(41) + b"-00 00 00.00  -0.0000 -0.000\n" + line(41) + b"+00 00 00.29\n")
reader("exponents", line(19) + b"9e99 K0 12 34 9e9999  -9e9 99 99.99 -9e9999 9e-400\n")

for name, fmt in [("default", b"bnmsRD"), ("preset", b"f"), ("text", b"t"), ("header-pad", b"bh4x"),
                  ("empty-records", b"b"), ("positions", b"bLLx"), ("invalid", b"b?s"),
                  ("append", b"abh2n"), ("copy", b"tc"), ("every-code", b"bhnLMmRrDdPps124xX")]:
    write("format", name, fmt)
write("format", "command-line", b"ppmnorth.dat\x00out.bin\x00bnmsRD\x006.0\x00-99")
write("format", "usage", b"?x\x00y")
write("format", "limits", b"c\x00o\x00t\x00 +12.5e3x\x00-0")
write("format", "extreme-limits", b"c\x00o\x00t\x001e400\x00-2.4703282292062328e-324")
write("format", "long-mantissa", b"c\x00o\x00b\x00" + b"1234567890" * 8 + b".5e-60\x00.000000000000000000001e21")


def run(name, fmt, catalogue, nargs=5, out=0, flags=0, count=0, old=b"", low=b"99", high=b"-99"):
    write("run", name, bytes([nargs | flags, out, count]) + old + b"\n" + fmt + b"\n" + low + b"\n" + high + b"\n"
          + catalogue)


cat = header + b"".join(stars[:6])
run("default", b"bnmsRD", cat, low=b"6")
run("every-code-text", b"bthnLMmRrDdPps14xX", cat)
run("copy", b"tc", cat + b"\x1a")
run("append-counted", b"abhn", cat, flags=0x88, count=3)
run("append-mismatch", b"abhn", cat, flags=0x08, old=b"\x05\x00\x00\x00xyz")
run("append-text", b"ta", cat, flags=0x10, old=b"old line\n")
run("same-file", b"bt", cat, out=1)
run("into-catalogue", b"t", cat, out=2)
run("into-link", b"b", cat, out=3)
run("into-folder", b"bt", cat, out=4)
run("counting", b"?", cat, out=2)
run("defaults", b"", cat, nargs=0)


# gzip: streams as they stand (mode 0) at several levels, as several members,
# with every header field, zero bytes after the end, cut; and content to be
# compressed by the target (modes 1 to 3). gzip's header is written by hand
# so that the seeds do not change with the Python version (no time stamp).
import struct
import zlib


def member(data, level=9, name=b"", comment=b"", extra=b"", hcrc=False):
    flags = (0x04 if extra else 0) | (0x08 if name else 0) | (0x10 if comment else 0) | (0x02 if hcrc else 0)
    head = b"\x1f\x8b\x08" + bytes([flags]) + b"\x00\x00\x00\x00\x02\x03"
    if extra:
        head += struct.pack("<H", len(extra)) + extra
    if name:
        head += name + b"\x00"
    if comment:
        head += comment + b"\x00"
    if hcrc:
        head += struct.pack("<H", zlib.crc32(head) & 0xFFFF)
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 9)
    body = c.compress(data) + c.flush()
    return head + body + struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)


def gz(name, mode, data, piece=0, b1=0, b2=0, b3=0):
    write("gzip", name, bytes([mode | piece << 2, b1, b2, b3]) + data)


page_cat = b"".join(stars[page - 3:page + 3])
for level in (1, 6, 9):
    gz("level-%d" % level, 0, member(cat, level), piece=level % 8)
gz("stored", 0, member(cat, 0), piece=3)
gz("two-members", 0, member(cat[:200], 1) + member(cat[200:], 9), piece=4)
gz("three-members-one-empty", 0, member(page_cat) + member(b"") + member(cat, 6), piece=6)
gz("header-fields", 0, member(cat, 9, name=b"ppm.dat", comment=b"north", extra=b"AB\x02\x00xy", hcrc=True))
gz("zero-bytes-after", 0, member(cat) + bytes(64), piece=2)
gz("garbage-after", 0, member(cat) + b"junk", piece=1)
gz("cut", 0, member(cat)[:150], piece=5)
gz("content", 1, cat, b1=9)
gz("content-members", 2, cat + b"\f" + page_cat, b1=117)
gz("content-cut", 3, page_cat, b1=0x05, b2=0x01, b3=0x10)
gz("content-damaged", 3, page_cat, b1=0x83, b2=0x00, b3=0x40)


# Inputs that once broke a target, kept as regression fixtures (they run in
# the test suite through the replay tools, and seed every fuzzing run).
def regression(target, name, data):
    d = here / "regressions" / target
    d.mkdir(parents=True, exist_ok=True)
    (d / name).write_bytes(data)


# A binary file that cannot be opened, after the text file was: the run used
# to empty an existing ppmdata.txt before it failed.
regression("run", "failed-bin-set-up-kept-text-file",
           bytes([5 | 0x10, 4, 0]) + b"old text lines\n" + b"bt\n99\n-99\n" + cat)
