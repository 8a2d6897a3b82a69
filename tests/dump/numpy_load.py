"""Load a vestran binary star file with numpy and the dtype vestran-dump
printed, and compare every field with vestran-dump's own lines.

    numpy_load.py FILE DTYPE_TEXT DUMP_TSV count|nocount

Prints "N records match" and exits 0, or names the first difference and
exits 1. Floats are compared bit for bit (the sign of zero included).
"""
import sys

import numpy


def unescape(text):
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i] == "\\" and text[i + 1:i + 2] == "x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            out += text[i].encode("latin-1")
            i += 1
    return bytes(out)


def main():
    path, dtype_file, tsv_file, count_mode = sys.argv[1:5]
    dtype_text = open(dtype_file).read().strip()
    # The line is written to be pasted as the arguments of numpy.fromfile.
    records = eval("numpy.fromfile(path, " + dtype_text + ")")
    lines = open(tsv_file).read().split("\n")
    assert lines[-1] == "", "the dump does not end in a line feed"
    names = lines[0].split("\t")
    rows = [line.split("\t") for line in lines[1:-1]]
    if len(records) != len(rows):
        sys.exit("numpy loads %d records, the dump has %d" % (len(records), len(rows)))
    if count_mode == "count":
        count = int(numpy.fromfile(path, dtype="<i4", count=1)[0])
        if count != len(records):
            sys.exit("count header %d, numpy loads %d records" % (count, len(records)))
    for field in records.dtype.names:
        kind = records.dtype[field]
        if field == "pad":
            for i, rec in enumerate(records):
                if bytes(rec["pad"]) != b"\0" * kind.itemsize:
                    sys.exit("record %d: pad %r is not zero bytes" % (i, bytes(rec["pad"])))
            continue
        if field not in names:
            sys.exit("numpy field %s is not a column of the dump %s" % (field, names))
        column = names.index(field)
        for i, row in enumerate(rows):
            got = records[field][i]
            text = row[column]
            if kind.kind == "f":
                want = numpy.float32(text)
                if want.view(numpy.uint32) != got.view(numpy.uint32):
                    sys.exit("record %d %s: numpy %r, dump %s" % (i, field, got, text))
            elif kind.kind == "S":
                # numpy drops trailing zero bytes of an "S" field.
                if unescape(text).rstrip(b"\0") != got:
                    sys.exit("record %d %s: numpy %r, dump %r" % (i, field, got, text))
            elif int(text) != int(got):
                sys.exit("record %d %s: numpy %r, dump %s" % (i, field, got, text))
    print("%d records match" % len(records))


main()
