"""The layout a format string gives a binary star file: the fields of a
record, the header, the pads, and the words for a file that does not fit."""

from collections import namedtuple

import numpy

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


def stored_dtype(lay):
    """The record of lay without its pad: the same offsets and length."""
    names = [field for field, _ in lay.fields]
    offsets, at = [], 0
    for _, kind in lay.fields:
        offsets.append(at)
        at += numpy.dtype(kind).itemsize
    return numpy.dtype({"names": names, "formats": [kind for _, kind in lay.fields], "offsets": offsets,
                        "itemsize": lay.record_length})
