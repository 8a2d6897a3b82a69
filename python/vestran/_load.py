"""load(): the records of a binary star file, checked as vestran-dump checks it.

A regular file's size is known before it is read: it is checked first, and
the records are then read (or memory-mapped, when asked) in one piece. Any
other input (a pipe, a FIFO, standard input, a file object without a file
descriptor) is read to its end in blocks and checked when it ends; with a
count header, reading stops one byte after the size the count gives, so
that an endless input is refused as soon as it is too long.
"""

import io
import os
import stat

import numpy

from ._layout import FormatMismatch, _pad_problem, _plural, _size_problem, layout, stored_dtype

_BLOCK = 1 << 20


def _name_of(source):
    if isinstance(source, (str, bytes, os.PathLike)):
        return os.fsdecode(source)
    name = getattr(source, "name", None)
    if isinstance(name, (str, bytes)):
        return os.fsdecode(name)
    return "<%s>" % type(source).__name__


def _regular_size(f):
    """The bytes left from f's position to its end when f is a regular file,
    else None."""
    try:
        fd = f.fileno()
    except (AttributeError, OSError, io.UnsupportedOperation):
        return None
    st = os.fstat(fd)
    if not stat.S_ISREG(st.st_mode):
        return None
    return max(st.st_size - f.tell(), 0)


def _read_exactly(f, n):
    """Up to n bytes of f as a uint8 array, fewer only when f ends first."""
    out = numpy.empty(n, numpy.uint8)
    view, got = memoryview(out), 0
    while got < n:
        k = f.readinto(view[got:]) if hasattr(f, "readinto") else None
        if k is None:
            chunk = f.read(n - got)
            k = len(chunk)
            view[got:got + k] = chunk
        if not k:
            break
        got += k
    return out[:got]


def _read_stream(f, limit):
    """The bytes of f to its end, or to limit bytes when limit is not None."""
    data = bytearray()
    while limit is None or len(data) < limit:
        want = _BLOCK if limit is None else min(_BLOCK, limit - len(data))
        chunk = f.read(want)
        if not chunk:
            break
        data += chunk
    return numpy.frombuffer(data, numpy.uint8)


def load(source, format, mmap=False, name=None):
    """The records of a binary star file made with the format string.

    source: a path (str, bytes or os.PathLike) or a binary file object
    opened for reading (read from its current position). Pipes, FIFOs,
    /dev/stdin and file objects without a descriptor are read to their end.
    name: the file's name in messages (default: the path, or the file
    object's name).

    Returned: a numpy structured array, one element per record, with the
    fields of dtype(format) less the record pad: an ordinary array read
    from the file, or with mmap=True (a regular file only) a read-only
    memory map of it; a map reads the file as it is used, so it shows
    later changes, and a file cut short underneath it kills the process
    (SIGBUS).
    Checked first, as vestran-dump checks: with a count header, the input
    must be exactly 4 + header pad + count x record length bytes (count 0 or
    more); without one, the bytes after the header pad must be a whole
    number of records; the header pad and every record pad must be zero
    bytes. Otherwise FormatMismatch (a ValueError) names the file, the size
    expected and the bytes found.
    Raises ValueError for a format whose records are empty (no field code
    and no record pad) or for mmap=True on an input that is not a regular
    file, OSError when the file cannot be read.
    """
    lay = layout(format)
    name = _name_of(source) if name is None else name
    if lay.record_length == 0:
        raise ValueError('format "%s" has no field codes and no record pad: its records are empty' % format)

    def mismatch(problem):
        return FormatMismatch('%s: does not match format "%s": %s' % (name, format, problem))

    if isinstance(source, (str, bytes, os.PathLike)):
        with open(source, "rb") as f:
            return _load_open(f, name, lay, mmap, mismatch)
    return _load_open(source, name, lay, mmap, mismatch)


def _load_open(f, name, lay, mmap, mismatch):
    size = _regular_size(f)
    start = f.tell() if size is not None else 0
    if mmap and size is None:
        raise ValueError("%s: only a regular file can be memory-mapped" % name)
    head = _read_exactly(f, lay.offset).tobytes()
    count = 0
    if lay.count_header and len(head) >= 4:
        count = int(numpy.frombuffer(head[:4], "<i4")[0])
    if size is not None or len(head) < lay.offset:
        problem = _size_problem(lay, len(head) if size is None else size, count)
        if problem is not None:
            raise mismatch(problem)
    elif lay.count_header and count < 0:
        raise mismatch(_size_problem(lay, lay.offset, count))
    pad = head[4 if lay.count_header else 0:]
    if pad.strip(b"\0"):
        raise mismatch(_pad_problem(pad))

    stored = stored_dtype(lay)
    if size is not None:
        n = (size - lay.offset) // lay.record_length
        if n == 0:
            return numpy.zeros(0, stored)
        if mmap:
            records = numpy.memmap(f, dtype=stored, mode="r", offset=start + lay.offset, shape=(n,))
            _check_record_pads(records, lay, mismatch)
            return records
        raw = _read_exactly(f, n * lay.record_length)
        if len(raw) != n * lay.record_length:
            raise mismatch("expected %s, read %d (the file was cut short while it was read)" % (
                _plural(size, "byte", "bytes"), lay.offset + len(raw)))
        if f.read(1):
            raise mismatch("expected %s, read more (the file grew while it was read)" % _plural(size, "byte", "bytes"))
    else:
        # The size the count header gives, and one byte more to see that
        # nothing follows.
        limit = count * lay.record_length + 1 if lay.count_header else None
        raw = _read_stream(f, limit)
        if limit is not None and len(raw) == limit:
            expected = lay.offset + count * lay.record_length
            raise mismatch("expected 4 + %d + %d x %d = %d bytes for its star count %d, found more than %d bytes" % (
                lay.header_pad, count, lay.record_length, expected, count, expected))
        problem = _size_problem(lay, lay.offset + len(raw), count)
        if problem is not None:
            raise mismatch(problem)
        n = len(raw) // lay.record_length
    records = raw.view(stored) if n else numpy.zeros(0, stored)
    _check_record_pads(records, lay, mismatch)
    return records


def _check_record_pads(records, lay, mismatch):
    if not lay.record_pad or len(records) == 0:
        return
    n = len(records)
    raw = records.view(numpy.uint8).reshape(n, lay.record_length)
    bad = numpy.flatnonzero(raw[:, lay.record_length - lay.record_pad:].any(axis=1))
    if len(bad):
        raise mismatch("expected a %d-byte record pad of zero bytes, found other bytes in %s (the first "
                       "is record %d)" % (lay.record_pad, _plural(len(bad), "record", "records"), bad[0]))
