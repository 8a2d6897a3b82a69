"""decode(): the stars of a file's records in physical units, the
catalogue's own and those of astrometry (degrees, mas/yr)."""

import re

import numpy


def _f8(column):
    return numpy.asarray(column, dtype=numpy.float64)


def _mag_of_code(code):
    c = _f8(code)
    return numpy.where(c < 0, c - 1.0, c) / 100.0


# The quantities read from the fields, in the catalogue's units, and where
# each comes from, most precise first: (field name, conversion).
_SOURCES = (
    ("number", numpy.int64, (("number", lambda v: numpy.asarray(v, numpy.int64)),)),
    ("mag", numpy.float64, (("mag", _f8), ("mag_code", _mag_of_code))),
    ("sptype", "U2", (("sptype", lambda v: numpy.char.decode(numpy.asarray(v, "S2"), "latin-1")),)),
    ("ra_hours", numpy.float64, (("ra_ms", lambda v: _f8(v) / 3600000.0),
                                 ("ra_h", _f8),
                                 ("ra_code", lambda v: _f8(v) * (24.0 / 65536.0)))),
    ("dec_deg", numpy.float64, (("dec_mas", lambda v: _f8(v) / 3600000.0),
                                ("dec_deg", _f8),
                                ("dec_code", lambda v: _f8(v) * (180.0 / 65536.0) - 90.0))),
    ("pm_ra_s_yr", numpy.float64, (("pm_ra_s_yr", _f8), ("pm_ra_code", lambda v: _f8(v) / 10000.0))),
    ("pm_dec_as_yr", numpy.float64, (("pm_dec_as_yr", _f8), ("pm_dec_code", lambda v: _f8(v) / 1000.0))),
)

# The columns of decode(), in order.
COLUMNS = ("number", "mag", "sptype", "ra_hours", "ra_deg", "dec_deg",
           "pm_ra_s_yr", "pm_dec_as_yr", "pm_ra_cosdec", "pm_dec")

# A second of time of right ascension is 15 arcseconds: 15000 mas.
_MAS_PER_S_OF_TIME = 15000.0


def decode(records):
    """The stars of records (from load() or numpy.fromfile with dtype()) in physical units.

    Returned: a new structured array with one element per record and the
    columns the format has, in this order:
        number        catalogue number (int64)
        mag           magnitude
        sptype        spectral type, the two catalogue characters (str)
        ra_hours      right ascension, hours
        ra_deg        right ascension, degrees (ra_hours x 15)
        dec_deg       declination, degrees, negative south of the equator
        pm_ra_s_yr    proper motion in right ascension, seconds of time per
                      year (the catalogue's unit)
        pm_dec_as_yr  proper motion in declination, arcseconds per year
                      (the catalogue's unit)
        pm_ra_cosdec  proper motion in right ascension times cos(dec),
                      mas/yr: pm_ra_s_yr x 15000 x cos(dec_deg), the motion
                      on the sky (with a declination only)
        pm_dec        proper motion in declination, mas/yr (pm_dec_as_yr x 1000)
    all but number and sptype float64. See the package's documentation for
    the decoding of each field and which field a quantity comes from.
    """
    names = records.dtype.names or ()
    first = {}  # a field's name without its _2, _3 ... -> its first field in the record
    for name in names:
        first.setdefault(re.sub(r"_[0-9]+$", "", name), name)
    values, kinds = {}, {}
    for quantity, kind, sources in _SOURCES:
        for field, convert in sources:
            if field in first:
                values[quantity], kinds[quantity] = convert(records[first[field]]), kind
                break
    if "ra_hours" in values:
        values["ra_deg"], kinds["ra_deg"] = values["ra_hours"] * 15.0, numpy.float64
    if "pm_ra_s_yr" in values and "dec_deg" in values:
        values["pm_ra_cosdec"] = values["pm_ra_s_yr"] * _MAS_PER_S_OF_TIME * numpy.cos(numpy.radians(values["dec_deg"]))
        kinds["pm_ra_cosdec"] = numpy.float64
    if "pm_dec_as_yr" in values:
        values["pm_dec"], kinds["pm_dec"] = values["pm_dec_as_yr"] * 1000.0, numpy.float64
    columns = [c for c in COLUMNS if c in values]
    out = numpy.empty(len(records), dtype=[(c, kinds[c]) for c in columns])
    for c in columns:
        out[c] = values[c]
    return out
