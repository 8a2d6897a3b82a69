"""The Python module against vestran-dump: the same layouts, the same values
from the same files, the same refusals; and real stars within the precision
of each format."""
import ast
import os
import subprocess
import sys

import numpy
import pytest

import vestran
from conftest import (BRIGHT_STARS, DUMP, EDGE_STARS, dump_table, run, star_line, unescape,
                      write_catalogue, write_star_file)


def project_version():
    """What vestran --version names (the project's version)."""
    return run([DUMP, "--version"]).stdout.decode().split()[-1]


def dump_dtype(fmt):
    """What vestran-dump --dtype prints, read as keyword arguments."""
    text = run([DUMP, "--dtype", fmt]).stdout.decode()
    call = ast.parse("f(" + text.strip() + ")", mode="eval").body
    return {k.arg: ast.literal_eval(k.value) for k in call.keywords}


@pytest.mark.parametrize("fmt", [
    "bnmsRD", "f", "bh2nLMmRrDdPpsX", "nn", "mM", "Mm", "dDrRLL", "pPpP", "bh124xXs", "x", "b?s",
    "ffn", "tcahs",
])
def test_dtype_and_offset_equal_the_dumps(fmt):
    printed = dump_dtype(fmt)
    ours = vestran.dtype(fmt)
    assert ours == numpy.dtype(printed["dtype"])
    assert ours.names == numpy.dtype(printed["dtype"]).names
    lay = vestran.layout(fmt)
    assert lay.offset == printed["offset"]
    assert lay.record_length == ours.itemsize


def test_every_pair_of_field_codes_is_laid_out_as_the_dump_lays_it_out():
    """The module's own table of fields against the dump's, code by code:
    sizes, types, order and the numbering of repeated names."""
    codes = "nLMmRrDdPps"
    for a in codes:
        for b in codes:
            fmt = "h1" + a + b + a + "x"
            printed = dump_dtype(fmt)
            assert vestran.dtype(fmt).descr == numpy.dtype(printed["dtype"]).descr, fmt
            assert vestran.layout(fmt).offset == printed["offset"] == 5


@pytest.mark.parametrize("fmt", ["b", "bh4", "h12t"])
def test_empty_records_are_refused(tmp_path, fmt):
    path = tmp_path / "empty.bin"
    path.write_bytes(b"\0" * 16)
    with pytest.raises(ValueError, match="records are empty"):
        vestran.load(path, fmt)
    assert run([DUMP, "--dtype", fmt], check=False).returncode == 2


def same_value(got, text, kind):
    """A stored value equals the dump's printing of it (floats bit for bit)."""
    if kind.kind == "f":
        return numpy.float32(text).view(numpy.uint32) == numpy.float32(got).view(numpy.uint32)
    if kind.kind == "S":
        return unescape(text).rstrip(b"\0") == got
    return int(text) == int(got)


# Field codes and pads, with and without the count header; compact codes
# alone, so that decode() must take its values from them.
ROUND_TRIPS = ["nLMmRrDdPpsX", "h2nLMmRrDdPpsx", "h4mrdpsn", "1nRDPxX", "hsxdrmp", "nnmMm"]


@pytest.mark.parametrize("fmt", ROUND_TRIPS)
@pytest.mark.parametrize("catalogue", [EDGE_STARS, BRIGHT_STARS], ids=["edge", "bright"])
def test_load_and_decode_agree_with_the_dump(tmp_path, fmt, catalogue):
    path = write_star_file(tmp_path, catalogue, fmt)
    names, rows = dump_table(path, fmt)
    records = vestran.load(path, fmt)
    assert len(records) == len(rows) > 0
    assert "pad" not in records.dtype.names
    if "h" in fmt:
        assert int(numpy.fromfile(path, "<i4", 1)[0]) == len(records)
    for field in records.dtype.names:
        column = names.index(field)
        for i, row in enumerate(rows):
            assert same_value(records[field][i], row[column], records.dtype[field]), (field, i, row)

    stars = vestran.decode(records)
    assert len(stars) == len(rows)
    column = {name: names.index(name) for name in names}
    codes = vestran.layout(fmt).codes

    def dump_col(name):
        return numpy.array([float(row[column[name]]) for row in rows])

    def as_float(name):  # a float column, as the float32 it prints
        return dump_col(name).astype(numpy.float32).astype(numpy.float64)

    # Which field each quantity must come from, and the dump's value of it.
    if "L" in codes:
        want = dump_col("ra_ms") / 3.6e6, dump_col("dec_mas") / 3.6e6, 0.0, 0.0
    elif "R" in codes:
        want = as_float("ra_h"), as_float("dec_deg"), 0.0, 0.0
    elif "r" in codes:
        # The dump prints the decoded codes rounded to 6 and 7 decimals.
        want = (dump_col(names[names.index("ra_code") + 1]), dump_col(names[names.index("dec_code") + 1]),
                5e-7, 5e-8)
    else:
        want = None
    if want is not None:
        want_ra, want_dec, tol_ra, tol_dec = want
        assert numpy.all(numpy.abs(stars["ra_hours"] - want_ra) <= tol_ra)
        assert numpy.all(stars["ra_deg"] == stars["ra_hours"] * 15)
        assert numpy.all(numpy.abs(stars["dec_deg"] - want_dec) <= tol_dec)
    if "M" in codes:
        # In "mM" the float is mag_2, the code's decoded column being mag.
        first_m = "m" in codes and codes.index("m") < codes.index("M")
        assert numpy.all(stars["mag"] == as_float("mag_2" if first_m else "mag"))
    elif "m" in codes:
        assert numpy.all(numpy.abs(stars["mag"] - dump_col("mag")) < 1e-9)
    if "P" in codes:
        assert numpy.all(stars["pm_ra_s_yr"] == as_float("pm_ra_s_yr"))
        assert numpy.all(stars["pm_dec_as_yr"] == as_float("pm_dec_as_yr"))
    elif "p" in codes:
        # The codes' decoded columns follow them.
        ra_col = names[names.index("pm_ra_code") + 1]
        dec_col = names[names.index("pm_dec_code") + 1]
        assert numpy.all(numpy.abs(stars["pm_ra_s_yr"] - dump_col(ra_col)) < 1e-12)
        assert numpy.all(numpy.abs(stars["pm_dec_as_yr"] - dump_col(dec_col)) < 1e-12)
    if "P" in codes or "p" in codes:
        # On the sky, in mas/yr: a second of time is 15 arcseconds on the equator.
        assert numpy.all(stars["pm_dec"] == stars["pm_dec_as_yr"] * 1000)
        if "pm_ra_cosdec" in stars.dtype.names:
            want = stars["pm_ra_s_yr"] * 15000 * numpy.cos(numpy.radians(stars["dec_deg"]))
            assert numpy.allclose(stars["pm_ra_cosdec"], want, rtol=1e-15, atol=0)
    if "n" in codes:
        assert list(stars["number"]) == [int(row[column["number"]]) for row in rows]
    if "s" in codes:
        assert [s.encode("latin-1") for s in stars["sptype"]] == [unescape(r[column["sptype"]]).rstrip(b"\0")
                                                                  for r in rows]
    assert set(stars.dtype.names) == {q for q, need in [
        ("number", "n"), ("mag", "Mm"), ("sptype", "s"), ("ra_hours", "LRr"), ("ra_deg", "LRr"),
        ("dec_deg", "LDd"), ("pm_ra_s_yr", "Pp"), ("pm_dec_as_yr", "Pp"), ("pm_dec", "Pp")]
        if any(c in codes for c in need)} | ({"pm_ra_cosdec"} if set(codes) & set("Pp") and set(codes) & set("LDd")
                                             else set())


def test_files_are_read_and_memory_mapped_only_when_asked(tmp_path):
    records = numpy.zeros(100000, vestran.dtype("bhnRDx"))
    records["number"] = numpy.arange(100000)
    records["ra_h"] = 1.5
    path = tmp_path / "big.bin"
    path.write_bytes(numpy.int32(100000).tobytes() + records.tobytes())
    read = vestran.load(path, "bhnRDx")
    assert not isinstance(read, numpy.memmap) and read.base is not None
    mapped = vestran.load(path, "bhnRDx", mmap=True)
    assert isinstance(mapped, numpy.memmap) and not mapped.flags.writeable
    assert numpy.array_equal(read, mapped) and read["number"][-1] == 99999
    # A file changed after it was read leaves the array read as it was.
    path.write_bytes(b"")
    assert read["number"][-1] == 99999
    del mapped


def refusal(path, fmt):
    """vestran-dump's line about a file that does not match, without its prefix."""
    r = run([DUMP, "--check", path, fmt], check=False)
    assert r.returncode == 1
    line = r.stderr.decode()
    assert line.startswith("vestran-dump: ") and line.endswith("\n")
    return line[len("vestran-dump: "):-1]


def test_files_that_do_not_fit_are_refused_as_the_dump_refuses_them(tmp_path):
    good = write_star_file(tmp_path, BRIGHT_STARS, "h2nmsRDx", name="good.bin")
    data = good.read_bytes()
    cases = {
        # name: (bytes, format it is read with)
        "no-header.bin": (data, "bnmsRDx"),
        "wrong-record.bin": (data, "bh2nmsRD"),
        "truncated.bin": (data[:-3], "bh2nmsRDx"),
        "short.bin": (data[:5], "bh2nmsRDx"),
        "negative-count.bin": (b"\xff\xff\xff\xff" + data[4:], "bh2nmsRDx"),
        "header-pad.bin": (data[:4] + b"\x01\x00" + data[6:], "bh2nmsRDx"),
        "record-pad.bin": (data[:6 + 16] + b"\x07" + data[6 + 17:], "bh2nmsRDx"),
    }
    for name, (content, fmt) in cases.items():
        path = tmp_path / name
        path.write_bytes(content)
        with pytest.raises(vestran.FormatMismatch) as caught:
            vestran.load(path, fmt)
        message = str(caught.value)
        assert message == refusal(path, fmt), name
        assert str(path) in message
        if name != "negative-count.bin" and "pad" not in name:
            assert "found %d bytes" % len(content) in message
    assert isinstance(caught.value, ValueError)
    with pytest.raises(OSError):
        vestran.load(tmp_path / "missing.bin", "bnmsRD")


# J2000 positions of the fixture, hours and degrees.
SIRIUS = (6 + 45 / 60 + 8.917 / 3600, -(16 + 42 / 60 + 58.02 / 3600), -1.5)
POLARIS = (2 + 31 / 60 + 49.094 / 3600, 89 + 15 / 60 + 50.79 / 3600, 2.0)

# Format, and how far a decoded value may lie from the catalogue's value:
# (right ascension in hours, declination in degrees, magnitude); a code
# stands for the low edge of its step, so the star lies within one step above.
STEP_RA, STEP_DEC = 24 / 65536, 180 / 65536
PRECISION = [
    ("nLM", 1e-3 / 3600, 1e-3 / 3600, 1e-7),
    ("nRDM", 2 ** -20, 2 ** -18, 1e-7),
    ("nrdm", STEP_RA, STEP_DEC, 0.005),
    ("nRdMmrL", 1e-3 / 3600, 1e-3 / 3600, 1e-7),  # the most precise fields win
]


@pytest.mark.parametrize("fmt,tol_ra,tol_dec,tol_mag", PRECISION)
def test_sirius_and_polaris_within_the_formats_precision(tmp_path, fmt, tol_ra, tol_dec, tol_mag):
    stars = vestran.decode(vestran.load(write_star_file(tmp_path, BRIGHT_STARS, fmt), fmt))
    by_number = {int(s["number"]): s for s in stars}
    for number, (ra, dec, mag) in [(1, SIRIUS), (7, POLARIS)]:
        s = by_number[number]
        if tol_ra == STEP_RA:
            assert s["ra_hours"] <= ra < s["ra_hours"] + tol_ra
            assert s["dec_deg"] <= dec < s["dec_deg"] + tol_dec
        else:
            assert abs(s["ra_hours"] - ra) <= tol_ra
            assert abs(s["dec_deg"] - dec) <= tol_dec
        assert abs(s["ra_deg"] - 15 * ra) <= 15 * tol_ra
        assert abs(s["mag"] - mag) <= tol_mag


def test_top_codes_decode_without_overflow(tmp_path):
    """The highest 16-bit codes: a right ascension just below 24 h and a
    declination just below +90 degrees, written by vestran."""
    cat = write_catalogue(tmp_path, "top.dat", [
        star_line(1, "9.9", "A0", "23 59 59.999", "+89 59 59.99", "-3.2767", "-9.999"),
        star_line(2, "0.0", "A0", "00 00 00.000", "-90 00 00.00", "+3.2767", "+9.999"),
    ])
    path = write_star_file(tmp_path, cat, "rdmp")
    records = vestran.load(path, "rdmp")
    assert list(records["ra_code"]) == [65535, 0] and list(records["dec_code"]) == [65535, 0]
    stars = vestran.decode(records)
    assert stars["ra_hours"][0] == 65535 * 24 / 65536 == 23.999633789062500
    assert stars["dec_deg"][0] == 65535 * 180 / 65536 - 90 == 89.99725341796875
    assert stars["ra_hours"][1] == 0 and stars["dec_deg"][1] == -90
    assert list(stars["pm_ra_s_yr"]) == [-3.2767, 3.2767] and list(stars["pm_dec_as_yr"]) == [-9.999, 9.999]
    assert list(stars["mag"]) == [9.9, 0.0]
    names, rows = dump_table(path, "rdmp")
    assert float(rows[0][names.index("ra_code") + 1]) == round(stars["ra_hours"][0], 6)
    # Records made here, not by vestran: the extremes of the signed codes.
    made = numpy.zeros(3, vestran.dtype("mp"))
    made["mag_code"] = [32767, -32768, -1]
    made["pm_ra_code"] = [32767, -32768, 0]
    stars = vestran.decode(made)
    assert list(stars["mag"]) == [327.67, -327.69, -0.02]
    assert list(stars["pm_ra_s_yr"]) == [3.2767, -3.2768, 0.0]


def test_the_installed_module_is_found_by_this_python_under_its_prefix(tmp_path):
    """cmake --install puts the package where the python3 that tests it looks
    for modules under the prefix of that python3 (or of /usr/local)."""
    build = os.environ.get("VESTRAN_BUILD_DIR")
    where = os.environ.get("VESTRAN_PYTHON_INSTALL_DIR")
    assert build and where, "VESTRAN_BUILD_DIR and VESTRAN_PYTHON_INSTALL_DIR come from ctest"
    prefix = tmp_path / "prefix"
    run(["cmake", "--install", build, "--prefix", prefix, "--component", "Unspecified"])
    assert (prefix / where / "vestran" / "__init__.py").is_file()
    found = [p for p in sys.path if p.endswith(where)]
    assert found, "%s is in none of %s" % (where, sys.path)
    code = "import vestran; print(vestran.__file__); print(vestran.__version__)"
    r = subprocess.run([sys.executable, "-c", code], env=dict(os.environ, PYTHONPATH=str(prefix / where)),
                       stdout=subprocess.PIPE, check=True, cwd=tmp_path)
    assert r.stdout.decode().split("\n")[:2] == [str(prefix / where / "vestran" / "__init__.py"), project_version()]
