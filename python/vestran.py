"""Read the binary star files that vestran writes, with numpy.

A binary star file holds no description of its layout: the format string
that made it (the same string vestran was given) says where every value
lies. Three functions:

    dtype(format)          the numpy dtype of one record
    load(path, format)     the records of a file, checked against its size
    decode(records)        the same stars in physical units, float64

    >>> import vestran
    >>> stars = vestran.decode(vestran.load("ppm.bin", "bhnmsRD"))
    >>> stars["ra_deg"], stars["dec_deg"], stars["mag"]

Record layout (little-endian, no gaps; "f" stands for "nmsRD"):

    code  bytes  fields (numpy type)
    n     4      number (<i4)                     catalogue number
    L     8      ra_ms, dec_mas (<i4, <i4)        ms of time, milliarcseconds
    M     4      mag (<f4)
    m     2      mag_code (<i2)                   hundredths of a magnitude
    R     4      ra_h (<f4)                       hours
    r     2      ra_code (<u2)                    65536ths of 24 h
    D     4      dec_deg (<f4)                    degrees
    d     2      dec_code (<u2)                   65536ths of 180 deg from -90
    P     8      pm_ra_s_yr, pm_dec_as_yr (<f4)   s of time/yr, arcsec/yr
    p     4      pm_ra_code, pm_dec_code (<i2)    0.0001 s of time/yr, 0.001"/yr
    s     2      sptype (S2)                      the two catalogue characters

"h" puts a 4-byte star count (<i4) before everything, "1" "2" "4" add zero
bytes after it (the header pad), "x" "X" add 1 or 2 zero bytes after every
record (the record pad, the void field 'pad'); "b" "t" "c" "a" do not
change the layout, and any other character is ignored as vestran ignores
it. A name met again gets _2, _3, ... in the order of the record, counting
the names of the decoded values vestran-dump prints too ("nn": number,
number_2; "mM": mag_code, then mag_2 for the float, since the code's
decoded column is named mag). These are vestran-dump's column names, and
dtype() equals what "vestran-dump --dtype" prints.

Decoding (decode()): every compact code is converted to float64 before any
arithmetic, so no 16-bit sum can overflow:

    mag_code     code / 100, and (code - 1) / 100 below 0 (vestran adds 0.5
                 before truncating whatever the sign: -1.5 is stored -149)
    ra_code      code x 24 / 65536 h: the low edge of a step of 1.318 s of
                 time (vestran truncates; 65535 is 23.999634 h)
    dec_code     code x 180 / 65536 - 90 deg: the low edge of a step of
                 9.89" (65535 is 89.997253 deg; +90 deg is stored as 0)
    pm_ra_code   code / 10000 s of time per year
    pm_dec_code  code / 1000 arcsec per year
    ra_ms        ms / 3600000 h;  dec_mas  mas / 3600000 deg
    floats       widened to float64 exactly (the float32 value as stored)

Each quantity comes from the most precise field the format has: right
ascension and declination from L (1 ms, 1 mas), else R and D (float32:
up to 3.4 ms and 14 mas off), else r and d; the magnitude from M, else m;
the proper motions from P, else p. When a code occurs more than once, its
first field is used (in "mM" the float is named mag_2 and still wins).
"""

import os
import re
from collections import namedtuple

import numpy

__all__ = ["FormatMismatch", "Layout", "layout", "dtype", "load", "decode"]

# The values each field code stores, in record order: (name, numpy type,
# name of the decoded column vestran-dump prints beside a compact code).
_FIELDS = {
    "n": (("number", "<i4", None),),
    "L": (("ra_ms", "<i4", None), ("dec_mas", "<i4", None)),
    "M": (("mag", "<f4", None),),
    "m": (("mag_code", "<i2", "mag"),),
    "R": (("ra_h", "<f4", None),),
    "r": (("ra_code", "<u2", "ra_h"),),
    "D": (("dec_deg", "<f4", None),),
    "d": (("dec_code", "<u2", "dec_deg"),),
    "P": (("pm_ra_s_yr", "<f4", None), ("pm_dec_as_yr", "<f4", None)),
    "p": (("pm_ra_code", "<i2", "pm_ra_s_yr"), ("pm_dec_code", "<i2", "pm_dec_as_yr")),
    "s": (("sptype", "S2", None),),
}
_HEADER_PAD = {"1": 1, "2": 2, "4": 4}
_RECORD_PAD = {"x": 1, "X": 2}

Layout = namedtuple("Layout", "codes count_header header_pad record_pad fields record_length offset")
Layout.__doc__ = """The layout a format string gives a binary star file.

codes          the field codes in record order ("f" expanded)
count_header   True when a 4-byte star count starts the file ("h")
header_pad     zero bytes after the count (or at the start), bytes
record_pad     zero bytes at the end of every record, bytes
fields         [(name, numpy type)] of the stored values, pad excluded
record_length  bytes of one record, pad included
offset         bytes before the first record (count and header pad)
"""


class FormatMismatch(ValueError):
    """The file's bytes cannot be a binary star file of the given format."""


def layout(format):
    """The Layout of the records vestran writes with the format string."""
    codes, header, hpad, rpad = [], False, 0, 0
    for c in format:
        if c in _FIELDS:
            codes.append(c)
        elif c == "f":
            codes.extend("nmsRD")
        elif c == "h":
            header = True
        elif c in _HEADER_PAD:
            hpad += _HEADER_PAD[c]
        elif c in _RECORD_PAD:
            rpad += _RECORD_PAD[c]
    uses = {}

    def unique(name):
        uses[name] = uses.get(name, 0) + 1
        return name if uses[name] == 1 else "%s_%d" % (name, uses[name])

    fields, length = [], 0
    for c in codes:
        for name, kind, decoded in _FIELDS[c]:
            fields.append((unique(name), kind))
            if decoded is not None:
                unique(decoded)
            length += numpy.dtype(kind).itemsize
    return Layout("".join(codes), header, hpad, rpad, fields, length + rpad, (4 if header else 0) + hpad)


def dtype(format):
    """The structured numpy dtype of one record of the format string.

    The fields are named as the columns of vestran-dump; the record pad, when
    there is one, is the void field 'pad'. The count header and header pad
    are not part of a record: they take layout(format).offset bytes before
    the first one. Equal to the dtype "vestran-dump --dtype FORMAT" prints.
    """
    lay = layout(format)
    fields = list(lay.fields)
    if lay.record_pad:
        fields.append(("pad", "V%d" % lay.record_pad))
    return numpy.dtype(fields)


def _plural(n, one, many):
    return "%d %s" % (n, one if n == 1 else many)


def _found(lay, size):
    text = "found " + _plural(size, "byte", "bytes")
    after = size - lay.offset
    if after >= 0:
        text += " (%s + %s)" % (_plural(after // lay.record_length, "record", "records"),
                                _plural(after % lay.record_length, "byte", "bytes"))
    return text


def _header_parts(lay):
    parts = ["4-byte star count"] if lay.count_header else []
    if lay.header_pad or not lay.count_header:
        parts.append("%d-byte header pad" % lay.header_pad)
    return " + ".join(parts)


def _size_problem(lay, size, count):
    """None when size bytes fit the layout, else what was expected and found
    (in vestran-dump's words)."""
    after = size - lay.offset
    if after < 0:
        return "expected at least %s (%s), %s" % (_plural(lay.offset, "byte", "bytes"), _header_parts(lay),
                                                  _found(lay, size))
    if lay.count_header:
        if count < 0:
            return "expected a star count of 0 or more, found %d in its first 4 bytes" % count
        expected = lay.offset + count * lay.record_length
        if size == expected:
            return None
        return "expected 4 + %d + %d x %d = %d bytes for its star count %d, %s" % (
            lay.header_pad, count, lay.record_length, expected, count, _found(lay, size))
    if after % lay.record_length == 0:
        return None
    head = "%d + " % lay.offset if lay.offset else ""
    return "expected %sa whole number of %d-byte records, %s" % (head, lay.record_length, _found(lay, size))


def _pad_problem(pad):
    shown = " ".join("%02x" % b for b in pad[:16]) + (" ..." if len(pad) > 16 else "")
    return "expected a %d-byte header pad of zero bytes, found %s" % (len(pad), shown)


# Files whose records take at least this many bytes are memory-mapped.
_MMAP_FROM = 1 << 20


def load(path, format, mmap=None):
    """The records of the binary star file at path, made with the format string.

    Returned: a numpy structured array, one element per record, with the
    fields of dtype(format) less the record pad; read-only and memory-mapped
    when mmap is True (default: when the records take 1 MiB or more), an
    ordinary array read from the file otherwise.
    Checked first, as vestran-dump checks: with a count header, the file
    must be exactly 4 + header pad + count x record length bytes (count 0 or
    more); without one, the bytes after the header pad must be a whole
    number of records; the header pad and every record pad must be zero
    bytes. Otherwise FormatMismatch (a ValueError) names the file, its size
    and the size the format expects.
    Raises ValueError for a format whose records are empty (no field code
    and no record pad), OSError when the file cannot be read.
    """
    lay = layout(format)
    name = os.fsdecode(path)
    if lay.record_length == 0:
        raise ValueError('format "%s" has no field codes and no record pad: its records are empty' % format)

    def mismatch(problem):
        return FormatMismatch('%s: does not match format "%s": %s' % (name, format, problem))

    with open(path, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        head = f.read(lay.offset)
    count = 0
    if lay.count_header and len(head) >= 4:
        count = int(numpy.frombuffer(head[:4], "<i4")[0])
    problem = _size_problem(lay, size, count)
    if problem is not None:
        raise mismatch(problem)
    pad = head[4 if lay.count_header else 0:]
    if pad.strip(b"\0"):
        raise mismatch(_pad_problem(pad))

    n = (size - lay.offset) // lay.record_length
    # The record without its pad: the same offsets and length.
    names = [field for field, _ in lay.fields]
    whole = dtype(format)
    stored = numpy.dtype({
        "names": names,
        "formats": [kind for _, kind in lay.fields],
        "offsets": [int(whole.fields[field][1]) for field in names],
        "itemsize": lay.record_length,
    })
    if n == 0:
        return numpy.zeros(0, stored)
    if mmap is None:
        mmap = n * lay.record_length >= _MMAP_FROM
    if mmap:
        records = numpy.memmap(path, dtype=stored, mode="r", offset=lay.offset, shape=(n,))
    else:
        records = numpy.fromfile(path, dtype=stored, count=n, offset=lay.offset)
    if len(records) != n:
        raise mismatch("expected %d records, read %d (the file changed while it was read)" % (n, len(records)))
    if lay.record_pad:
        raw = records.view(numpy.uint8).reshape(n, lay.record_length)
        bad = numpy.flatnonzero(raw[:, lay.record_length - lay.record_pad:].any(axis=1))
        if len(bad):
            raise mismatch("expected a %d-byte record pad of zero bytes, found other bytes in %s (the first "
                           "is record %d)" % (lay.record_pad, _plural(len(bad), "record", "records"), bad[0]))
    return records


def _f8(column):
    return numpy.asarray(column, dtype=numpy.float64)


def _mag_of_code(code):
    c = _f8(code)
    return numpy.where(c < 0, c - 1.0, c) / 100.0


# Every quantity, its unit, and where it comes from, most precise first:
# (field name, conversion to the quantity's unit).
_SOURCES = (
    ("number", numpy.int64, (("number", lambda v: numpy.asarray(v, numpy.int64)),)),
    ("mag", numpy.float64, (("mag", _f8), ("mag_code", _mag_of_code))),
    ("sptype", "U2", (("sptype", lambda v: numpy.char.decode(numpy.asarray(v, "S2"), "latin-1")),)),
    ("ra_hours", numpy.float64, (("ra_ms", lambda v: _f8(v) / 3600000.0),
                                 ("ra_h", _f8),
                                 ("ra_code", lambda v: _f8(v) * (24.0 / 65536.0)))),
    ("ra_deg", numpy.float64, ()),  # ra_hours x 15
    ("dec_deg", numpy.float64, (("dec_mas", lambda v: _f8(v) / 3600000.0),
                                ("dec_deg", _f8),
                                ("dec_code", lambda v: _f8(v) * (180.0 / 65536.0) - 90.0))),
    ("pm_ra", numpy.float64, (("pm_ra_s_yr", _f8), ("pm_ra_code", lambda v: _f8(v) / 10000.0))),
    ("pm_dec", numpy.float64, (("pm_dec_as_yr", _f8), ("pm_dec_code", lambda v: _f8(v) / 1000.0))),
)


def decode(records):
    """The stars of records (from load() or numpy.fromfile with dtype()) in physical units.

    Returned: a new structured array with one element per record and the
    columns the format has, in this order:
        number    catalogue number (int64)
        mag       magnitude
        sptype    spectral type, the two catalogue characters (str)
        ra_hours  right ascension, hours
        ra_deg    right ascension, degrees (ra_hours x 15)
        dec_deg   declination, degrees, negative south of the equator
        pm_ra     proper motion in right ascension, seconds of time per year
        pm_dec    proper motion in declination, arcseconds per year
    all but number and sptype float64. See the module's documentation for
    the decoding of each field and which field a quantity comes from.
    """
    names = records.dtype.names or ()
    first = {}  # a field's name without its _2, _3 ... -> its first field in the record
    for name in names:
        first.setdefault(re.sub(r"_[0-9]+$", "", name), name)
    columns = []
    for quantity, kind, sources in _SOURCES:
        if quantity == "ra_deg":
            if columns and columns[-1][0] == "ra_hours":
                columns.append(("ra_deg", kind, columns[-1][2] * 15.0))
            continue
        for field, convert in sources:
            if field in first:
                columns.append((quantity, kind, convert(records[first[field]])))
                break
    out = numpy.empty(len(records), dtype=[(q, k) for q, k, _ in columns])
    for quantity, _, values in columns:
        out[quantity] = values
    return out
