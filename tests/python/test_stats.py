"""vestran-dump --stats against the module's own decoding of the same
files: counts, ranges, the histogram and the brightest stars, for formats
with each kind of field and for selections that need care (the sky around
0 h, the Pleiades alone, nothing at all)."""
import numpy
import pytest

import vestran
from conftest import BRIGHT_STARS, DUMP, run, star_line, write_catalogue, write_star_file


def stats(path, fmt):
    """The text of --stats, read as a script would: key lines and tables."""
    text = run([DUMP, "--stats", path, fmt]).stdout.decode()
    assert text.endswith("\n")
    keys, tables, current = {}, {}, None
    for line in text[:-1].split("\n"):
        if not line.startswith(" "):
            key, _, value = line.partition(": ")
            assert key and key not in keys, line
            keys[key] = value
            current = key
        elif current in tables:
            tables[current].append(line.split())
        else:
            tables[current] = []  # the column names
    return keys, tables


def fmt2(v):
    return "%.2f" % v


def fmt6(v):
    return "%.6f" % v


# format, magnitude window (low, high), expected arc of right ascension
CASES = [
    ("nmsRD", "99", "-99", "14.261020 to 6.752477 h (across 0 h)"),  # Arcturus .. Sirius
    ("hnMsLx", "99", "-99", "14.261020 to 6.752477 h (across 0 h)"),
    ("rdmn", "99", "-99", None),  # compact codes: computed below from them
    ("nmsRD", "5.2", "2.5", "3.747927 to 3.819782 h"),  # the Pleiades alone: Electra .. Pleione
    ("nsRD", "99", "-99", "14.261020 to 6.752477 h (across 0 h)"),  # no magnitude
    ("nMs", "99", "-99", None),  # no position
]


@pytest.mark.parametrize("fmt,low,high,arc", CASES)
def test_stats_agree_with_the_decoded_stars(tmp_path, fmt, low, high, arc):
    path = write_star_file(tmp_path, BRIGHT_STARS, fmt, low=low, high=high)
    stars = vestran.decode(vestran.load(path, fmt))
    keys, tables = stats(path, fmt)
    assert keys["file"] == str(path) and keys["format"] == fmt
    assert keys["stars"] == str(len(stars))
    names = stars.dtype.names

    if "ra_hours" in names:
        ra, dec = stars["ra_hours"], stars["dec_deg"]
        assert keys["right ascension"] == "%s to %s h" % (fmt6(ra.min()), fmt6(ra.max()))
        assert keys["declination"] == "%s to %s deg" % (fmt6(dec.min()), fmt6(dec.max()))
        if arc is None:  # the largest gap between neighbours, across 0 h
            s = numpy.sort(ra)
            gaps = numpy.append(numpy.diff(s), 24 - s[-1] + s[0])
            i = int(numpy.argmax(gaps))
            arc = "%s to %s h" % (fmt6(s[(i + 1) % len(s)]), fmt6(s[i])) + (" (across 0 h)" if i < len(s) - 1 else "")
        assert keys["right ascension arc"] == arc
    else:
        for key in ("right ascension", "right ascension arc", "declination"):
            assert keys[key].startswith("none (no ")

    if "mag" not in names:
        for key in ("magnitude", "magnitude histogram", "brightest"):
            assert keys[key] == "none (no magnitude in the format)"
        return
    mag = stars["mag"]
    assert keys["magnitude"] == "%s to %s" % (fmt2(mag.min()), fmt2(mag.max()))
    # Histogram: every 0.5-mag bin from the brightest to the faintest star.
    bins = numpy.floor(mag * 2).astype(int)
    rows = tables["magnitude histogram"]
    assert [fmt2(k / 2) for k in range(bins.min(), bins.max() + 1)] == [r[0] for r in rows]
    assert all(float(r[1]) == float(r[0]) + 0.5 for r in rows)
    counts = [int(r[2]) for r in rows]
    assert counts == list(numpy.bincount(bins - bins.min()))
    bars = [len(r[3]) if len(r) > 3 else 0 for r in rows]
    assert max(bars) == 40 and all((b > 0) == (c > 0) for b, c in zip(bars, counts))
    assert all(set(r[3]) == {"#"} for r in rows if len(r) > 3)
    # The ten brightest, brightest first, equal magnitudes in record order.
    order = numpy.lexsort((numpy.arange(len(mag)), mag))[:10]
    assert keys["brightest"] == "%d of %d stars, brightest first" % (len(order), len(mag))
    rows = tables["brightest"]
    assert [int(r[1]) for r in rows] == list(order)
    assert [r[3] for r in rows] == [fmt2(mag[i]) for i in order]
    assert [int(r[2]) for r in rows] == [int(stars["number"][i]) for i in order]
    if "sptype" in names:
        assert [r[6] for r in rows] == ['"%s"' % stars["sptype"][i] for i in order]
    if low == "99":
        assert [int(r[2]) for r in rows] == list(range(1, 11))  # Sirius, Canopus, Arcturus, ...


def test_an_empty_selection_and_empty_records(tmp_path):
    path = write_star_file(tmp_path, BRIGHT_STARS, "hnmsRD", low="99", high="98")
    keys, tables = stats(path, "hnmsRD")
    assert keys["stars"] == "0" and tables == {}
    for key in ("magnitude", "right ascension", "right ascension arc", "declination",
                "magnitude histogram", "brightest"):
        assert keys[key] == "none (no stars)", key
    # A count header and empty records: the count is the number of stars.
    path = write_star_file(tmp_path, BRIGHT_STARS, "h", name="count.bin")
    keys, _ = stats(path, "h")
    assert keys["stars"] == "16" and keys["magnitude"] == "none (no magnitude in the format)"


# Right ascensions (catalogue text), format, expected arc.
ARCS = [
    (["12 00 00.000"], "nRD", "12.000000 to 12.000000 h"),
    (["23 00 00.000", "01 00 00.000", "00 00 00.000"], "nRD", "23.000000 to 1.000000 h (across 0 h)"),
    (["01 00 00.000", "23 00 00.000", "12 30 00.000"], "nRD", "12.500000 to 1.000000 h (across 0 h)"),
    # Just below 24 h: the float rounds to 24.0, which is 0 h; the code is 65535.
    (["23 59 59.999", "00 30 00.000"], "nRD", "0.000000 to 0.500000 h"),
    (["23 59 59.999", "00 30 00.000"], "nrd", "23.999634 to 0.499878 h (across 0 h)"),
    (["06 00 00.000", "18 00 00.000"], "nLD", "6.000000 to 18.000000 h"),  # a tie: no crossing
]


@pytest.mark.parametrize("ras,fmt,arc", ARCS)
def test_the_arc_of_right_ascension(tmp_path, ras, fmt, arc):
    cat = write_catalogue(tmp_path, "ra.dat", [star_line(i, " 5.0", "A0", ra, "+10 00 00.00")
                                                for i, ra in enumerate(ras, 1)])
    keys, _ = stats(write_star_file(tmp_path, cat, fmt), fmt)
    assert keys["right ascension arc"] == arc


def test_magnitudes_a_histogram_cannot_hold_are_counted_apart(tmp_path):
    """Magnitude fields written with an exponent: infinite and huge floats
    stay out of the histogram, which stays small, and are counted."""
    cat = write_catalogue(tmp_path, "exp.dat", [
        star_line(number, mag, "A0", "01 00 00.000", "+10 00 00.00")
        for number, mag in enumerate(("9e99", "-1e9", "1e30", " 5.0", " 6.2", " 6.4"), 1)])
    path = write_star_file(tmp_path, cat, "nM", low="1e300", high="-1e300")
    keys, tables = stats(path, "nM")
    assert keys["stars"] == "6"
    assert keys["magnitude outside -50 to 50"] == "3"
    assert [(r[0], r[2]) for r in tables["magnitude histogram"]] == [("5.00", "1"), ("5.50", "0"), ("6.00", "2")]
    assert [r[2] for r in tables["brightest"]] == ["2", "4", "5", "6", "3", "1"]
    assert keys["magnitude"] == "-1000000000.00 to inf"


def test_a_file_that_does_not_match_prints_no_statistics(tmp_path):
    path = write_star_file(tmp_path, BRIGHT_STARS, "nmsRD")
    r = run([DUMP, "--stats", path, "hnmsRD"], check=False)
    assert r.returncode == 1 and r.stdout == b""
    assert r.stderr.decode().startswith("vestran-dump: %s: does not match format" % path)
    r = run([DUMP, "--stats", "--check", path, "nmsRD"], check=False)
    assert r.returncode == 2 and r.stdout == b""
