"""The stars as astropy objects: a QTable with units and a SkyCoord.

astropy is imported when one of these is called, so that the rest of the
package needs numpy only."""

from ._decode import decode

# The PPM's positions and proper motions: FK5, equinox and epoch J2000.
_EQUINOX = "J2000"
_OBSTIME = "J2000"


def _astropy():
    try:
        import astropy.units as u
        from astropy.coordinates import FK5, SkyCoord
        from astropy.table import QTable
        from astropy.time import Time
    except ImportError as e:
        raise ImportError("vestran.to_table and vestran.to_skycoord need astropy "
                          "(Debian: python3-astropy; pip: astropy): %s" % e) from e
    return u, FK5, SkyCoord, QTable, Time


def to_table(records):
    """The stars of records (what load() returns) as an astropy QTable.

    The columns of decode(), each a Quantity in its unit: mag in mag,
    ra_hours in hourangle, ra_deg and dec_deg in deg, pm_ra_s_yr in seconds
    of time (hourangle / 3600) per year, pm_dec_as_yr in arcsec/yr,
    pm_ra_cosdec and pm_dec in mas/yr; number and sptype plain columns.
    Raises ImportError when astropy is not installed.
    """
    u, _, _, QTable, _ = _astropy()
    stars = decode(records)
    units = {
        "mag": u.mag,
        "ra_hours": u.hourangle,
        "ra_deg": u.deg,
        "dec_deg": u.deg,
        "pm_ra_s_yr": u.hourangle / 3600 / u.yr,
        "pm_dec_as_yr": u.arcsec / u.yr,
        "pm_ra_cosdec": u.mas / u.yr,
        "pm_dec": u.mas / u.yr,
    }
    table = QTable()
    for name in stars.dtype.names:
        table[name] = stars[name] * units[name] if name in units else stars[name]
    return table


def to_skycoord(records):
    """The stars of records (what load() returns) as one astropy SkyCoord.

    FK5, equinox J2000, obstime J2000 (the epoch of the catalogue's
    positions), with pm_ra_cosdec and pm_dec in mas/yr when the format has
    proper motions, so that apply_space_motion() moves the stars to another
    epoch. Raises ValueError for a format without right ascension and
    declination, ImportError when astropy is not installed.
    """
    u, FK5, SkyCoord, _, Time = _astropy()
    stars = decode(records)
    if "ra_deg" not in stars.dtype.names or "dec_deg" not in stars.dtype.names:
        raise ValueError("the format has no right ascension and declination (L, R and D, r and d) for a SkyCoord")
    motion = {}
    if "pm_ra_cosdec" in stars.dtype.names and "pm_dec" in stars.dtype.names:
        motion = {"pm_ra_cosdec": stars["pm_ra_cosdec"] * (u.mas / u.yr), "pm_dec": stars["pm_dec"] * (u.mas / u.yr)}
    frame = FK5(equinox=Time(_EQUINOX))
    return SkyCoord(ra=stars["ra_deg"] * u.deg, dec=stars["dec_deg"] * u.deg, frame=frame,
                    obstime=Time(_OBSTIME), **motion)
