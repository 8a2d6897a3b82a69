"""The stars as astropy objects: units, frame and epoch against values
worked out by hand for three stars of the fixture, the manual's example of
moving the stars to another epoch, and the message without astropy.
Skipped where astropy is not installed (Debian python3-astropy)."""
import os
import re
import subprocess
import sys
from pathlib import Path

import numpy
import pytest

import vestran
from conftest import BRIGHT_STARS, write_star_file

TOP = Path(os.environ.get("VESTRAN_SOURCE_DIR", Path(__file__).resolve().parents[2]))
FMT = "bhnLMPs"

# From the catalogue lines: ra = 15 x (h + m/60 + s/3600) deg, dec likewise;
# pm_ra_cosdec = (s of time/yr) x 15000 x cos(dec) mas/yr, pm_dec = ("/yr) x 1000.
HAND = {
    # number: (ra_deg, dec_deg, pm_ra_cosdec, pm_dec)
    1: (101.28715416666667, -16.716116666666665, -545.9127266087465, -1223.0),   # Sirius
    7: (37.95455833333333, 89.26410833333334, 44.46377949692059, -12.0),       # Polaris
    16: (317.1952666666666, -88.9565, 25.95139309522164, 5.0),                 # sigma Octantis
}
MAS = 1 / 3.6e6  # one milliarcsecond in degrees: the precision of L


def offline_astropy_env(tmp_path):
    """An environment in which astropy downloads nothing (no IERS tables)."""
    config = tmp_path / "config" / "astropy"
    config.mkdir(parents=True)
    (config / "astropy.cfg").write_text("[utils.iers.iers]\nauto_download = False\n")
    return dict(os.environ, XDG_CONFIG_HOME=str(tmp_path / "config"), XDG_CACHE_HOME=str(tmp_path / "cache"),
                PYTHONPATH=os.environ.get("VESTRAN_PYTHON_DIR", str(TOP / "python")))


@pytest.fixture
def records(tmp_path):
    return vestran.load(write_star_file(tmp_path, BRIGHT_STARS, FMT), FMT)


def test_decode_gives_degrees_and_mas_per_year_beside_the_catalogues_units(records):
    stars = vestran.decode(records)
    for number, (ra, dec, pm_ra, pm_dec) in HAND.items():
        s = stars[stars["number"] == number][0]
        assert abs(s["ra_deg"] - ra) <= 15 * MAS and abs(s["dec_deg"] - dec) <= MAS
        # P is a float32: 7 significant digits.
        assert s["pm_ra_cosdec"] == pytest.approx(pm_ra, rel=1e-6)
        assert s["pm_dec"] == pytest.approx(pm_dec, rel=1e-6, abs=1e-6)
        assert s["pm_dec_as_yr"] == pytest.approx(pm_dec / 1000, rel=1e-6, abs=1e-9)


def test_to_table_gives_quantities_in_their_units(records):
    u = pytest.importorskip("astropy.units")
    table = vestran.to_table(records)
    assert type(table).__name__ == "QTable"
    assert table["ra_deg"].unit == u.deg and table["dec_deg"].unit == u.deg
    assert table["ra_hours"].unit == u.hourangle and table["mag"].unit == u.mag
    assert table["pm_ra_cosdec"].unit == u.mas / u.yr and table["pm_dec"].unit == u.mas / u.yr
    sirius = table[table["number"] == 1][0]
    assert sirius["sptype"] == "A1"
    assert abs(sirius["ra_hours"].to_value(u.deg) - HAND[1][0]) <= 15 * MAS
    # The catalogue's units convert: -0.0380 s of time/yr is -0.570"/yr of right ascension.
    assert sirius["pm_ra_s_yr"].to_value(u.arcsec / u.yr) == pytest.approx(-0.570, rel=1e-6)
    assert sirius["pm_dec_as_yr"].to_value(u.mas / u.yr) == pytest.approx(-1223.0, rel=1e-6)
    assert sirius["mag"].to_value(u.mag) == -1.5


def test_to_skycoord_is_fk5_j2000_with_proper_motions(records, tmp_path):
    u = pytest.importorskip("astropy.units")
    from astropy.time import Time
    coords = vestran.to_skycoord(records)
    assert coords.frame.name == "fk5"
    assert coords.equinox == Time("J2000") and coords.obstime == Time("J2000")
    numbers = list(records["number"])
    for number, (ra, dec, pm_ra, pm_dec) in HAND.items():
        c = coords[numbers.index(number)]
        assert abs(c.ra.deg - ra) <= 15 * MAS and abs(c.dec.deg - dec) <= MAS
        assert c.pm_ra_cosdec.to_value(u.mas / u.yr) == pytest.approx(pm_ra, rel=1e-6)
        assert c.pm_dec.to_value(u.mas / u.yr) == pytest.approx(pm_dec, rel=1e-6, abs=1e-6)
    # Without proper motions in the format: positions only; without a position: refused.
    plain = vestran.to_skycoord(vestran.load(write_star_file(tmp_path, BRIGHT_STARS, "nRD", name="plain.bin"), "nRD"))
    assert not plain.data.differentials and len(plain) == len(records)
    with pytest.raises(ValueError, match="no right ascension"):
        vestran.to_skycoord(numpy.zeros(2, vestran.dtype("nM")))


def test_the_manuals_example_moves_the_stars_to_another_epoch(tmp_path):
    pytest.importorskip("astropy")
    text = (TOP / "VESTRAN.TXT").read_text(encoding="utf-8")
    found = re.search(r"\n( {4}import vestran\n {4}from astropy[^\n]*\n(?: {4}[^\n]+\n){3})", text)
    assert found, "VESTRAN.TXT shows the five lines with astropy"
    code = "\n".join(line[4:] for line in found.group(1).splitlines())
    assert len(code.splitlines()) == 5
    write_star_file(tmp_path, BRIGHT_STARS, "hnLMP", name="ppm.bin")
    r = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=offline_astropy_env(tmp_path),
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    first = r.stdout.decode().split("'")[1]
    # Sirius 8.75 years before J2000: ra + 8.75 x 0.0380 s = 6h45m09.2495s,
    # dec + 8.75 x 1.223" = -16d42m47.319s.
    h, m, s, d, dm, ds = map(float, re.match(r"(\d+)h(\d+)m([\d.]+)s -(\d+)d(\d+)m([\d.]+)s", first).groups())
    assert (h, m, d, dm) == (6, 45, 16, 42)
    assert s == pytest.approx(8.917 + 8.75 * 0.0380, abs=2e-4)
    assert ds == pytest.approx(58.02 - 8.75 * 1.223, abs=2e-3)


def test_without_astropy_a_clear_import_error(tmp_path):
    code = ("import sys; sys.modules['astropy'] = None\n"
            "import numpy, vestran\n"
            "for f in (vestran.to_table, vestran.to_skycoord):\n"
            "    try:\n"
            "        f(numpy.zeros(1, vestran.dtype('nRD')))\n"
            "    except ImportError as e:\n"
            "        print(e)\n")
    env = dict(os.environ, PYTHONPATH=os.environ.get("VESTRAN_PYTHON_DIR", str(TOP / "python")))
    out = subprocess.run([sys.executable, "-c", code], env=env, cwd=tmp_path, stdout=subprocess.PIPE,
                         check=True).stdout.decode().splitlines()
    assert len(out) == 2 and all("need astropy" in line and "python3-astropy" in line for line in out)
