"""Read the binary star files that vestran writes, with numpy.

A binary star file holds no description of its layout: the format string
that made it (the same string vestran was given) says where every value
lies. The functions:

    dtype(format)          the numpy dtype of one record
    load(source, format)   the records of a file (a path or a file object,
                           pipes included), checked against its size
    decode(records)        the same stars in physical units, float64:
                           the catalogue's (hours, s of time/yr, "/yr) and
                           astrometry's (degrees, mas/yr, pm_ra_cosdec)
    to_table(records)      an astropy QTable with units     (need astropy)
    to_skycoord(records)   an astropy SkyCoord, FK5 J2000, with proper
                           motions and obstime J2000

    >>> import vestran
    >>> stars = vestran.decode(vestran.load("ppm.bin", "bhnLMP"))
    >>> stars["ra_deg"], stars["dec_deg"], stars["pm_ra_cosdec"], stars["pm_dec"]

From the shell, "python3 -m vestran --help": check, stats, svg and dtype.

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
    pm_ra_cosdec pm_ra_s_yr x 15000 x cos(dec) mas/yr;  pm_dec  arcsec x 1000
    ra_ms        ms / 3600000 h;  dec_mas  mas / 3600000 deg
    floats       widened to float64 exactly (the float32 value as stored)

Each quantity comes from the most precise field the format has: right
ascension and declination from L (1 ms, 1 mas), else R and D (float32:
up to 3.4 ms and 14 mas off), else r and d; the magnitude from M, else m;
the proper motions from P, else p. When a code occurs more than once, its
first field is used (in "mM" the float is named mag_2 and still wins).
"""

from ._astropy import to_skycoord, to_table
from ._decode import decode
from ._layout import FormatMismatch, Layout, dtype, layout
from ._load import load
from ._version import version as _version

__version__ = _version()
__all__ = ["FormatMismatch", "Layout", "layout", "dtype", "load", "decode", "to_table", "to_skycoord",
           "__version__"]
