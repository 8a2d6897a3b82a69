"""vestran-dump on any input: statistics and map in bounded memory (an
address-space limit on endless and huge sparse input), the map's size capped
by its dots, --check of a huge file without reading it, the same-file check
through standard input and output, and spectral types escaped where they
are quoted."""
import os
import resource
import subprocess
import xml.etree.ElementTree as ET

import numpy
import pytest

import vestran
from conftest import DUMP, run

SVG = "{http://www.w3.org/2000/svg}"
sanitized = pytest.mark.skipif("ASAN_OPTIONS" in os.environ, reason="a sanitized program needs a huge address space")


def limited(mib):
    """A preexec function that limits the child's address space to mib MiB."""
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (mib << 20, mib << 20))
    return limit


def dump_limited(args, mib=64, **kw):
    return subprocess.run([DUMP] + [str(a) for a in args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          preexec_fn=limited(mib), **kw)


@sanitized
def test_statistics_and_map_in_bounded_memory_on_endless_and_huge_input(tmp_path):
    # /dev/zero read with a count header: 0 stars, and a byte more is a mismatch at once.
    for mode in (["--stats"], ["--svg", tmp_path / "zero.svg"]):
        r = dump_limited(mode + ["/dev/zero", "bhnRD"], timeout=60)
        assert r.returncode == 1 and b"found more than 4 bytes" in r.stderr, r.stderr
    # 240 MB of zero records through a pipe, and a 1.2 GB sparse file: 20 and
    # 100 million stars under a 64 MiB limit.
    sparse = tmp_path / "sparse.bin"
    with open(sparse, "wb") as f:
        f.truncate(1_200_000_000)
    feed = subprocess.Popen(["head", "-c", "240000000", "/dev/zero"], stdout=subprocess.PIPE)
    r = dump_limited(["--svg", tmp_path / "pipe.svg", "-", "nRD"], stdin=feed.stdout, timeout=120)
    feed.wait()
    assert r.returncode == 0, r.stderr
    title = ET.parse(tmp_path / "pipe.svg").getroot().find(SVG + "title").text
    assert title.startswith("Sky map: 20000000 stars, 0 dots")
    r = dump_limited(["--stats", sparse, "nRD"], timeout=120)
    assert r.returncode == 0, r.stderr
    assert b"stars: 100000000\n" in r.stdout and b"right ascension arc: 0.000000 to 0.000000 h\n" in r.stdout
    # A check reads no record where there is no pad to read: a 100 GB sparse file.
    huge = tmp_path / "huge.bin"
    with open(huge, "wb") as f:
        f.truncate(120_000_000_000)
    r = dump_limited(["--check", huge, "nRD"], timeout=60)
    assert r.stdout.decode() == '%s: matches format "nRD": 0-byte header pad, 10000000000 records of 12 bytes\n' % huge


def bright_file(tmp_path, n, fmt="nMRD"):
    """n stars of distinct magnitudes from 0 to 6, spread over the sky."""
    rng = numpy.random.default_rng(3)
    rec = numpy.zeros(n, vestran.dtype(fmt))
    rec["number"] = numpy.arange(n)
    rec["mag"] = rng.permutation(numpy.linspace(0, 6, n))
    rec["ra_h"] = rng.uniform(0, 24, n)
    rec["dec_deg"] = numpy.degrees(numpy.arcsin(rng.uniform(-1, 1, n)))
    path = tmp_path / "bright.bin"
    path.write_bytes(rec.tobytes())
    return path, rec


def test_the_maps_dots_are_capped_to_the_brightest(tmp_path):
    path, rec = bright_file(tmp_path, 20000)
    out = tmp_path / "capped.svg"
    run([DUMP, "--svg", out, "--max-dots", "1000", path, "nMRD"])
    root = ET.parse(out).getroot()
    dots = root.findall(f"{SVG}g[@id='stars']/{SVG}circle")
    assert len(dots) == 1000
    # The title names the magnitude the dots reach, not the limit they were cut short of.
    faintest_kept = numpy.sort(rec["mag"])[999]
    assert root.find(SVG + "title").text == (
        f"Sky map: 20000 stars, 1000 dots, the brightest, to magnitude {float(faintest_kept):.2f}, "
        "19000 in the density layer")
    # The dots are the 1000 brightest, in order of brightness (the faintest first).
    radii = [float(c.get("r")) for c in dots]
    assert radii == sorted(radii)
    # Radius 0.7 x (5 / 0.7)^((6.5 - mag) / 8) units of width / 1000: the
    # faintest dot is the 1000th brightest star.
    assert radii[0] == pytest.approx(1.2 * 0.7 * (5 / 0.7) ** ((6.5 - faintest_kept) / 8), abs=0.05)
    # The worst case: the most dots at the largest width stays under about 25 MB.
    path, _ = bright_file(tmp_path, 600000)
    run([DUMP, "--svg", out, "--max-dots", "500000", "--size", "20000", "--galactic", "--ecliptic", path, "nMRD"])
    assert out.stat().st_size < 25_000_000
    assert len(ET.parse(out).getroot().findall(f"{SVG}g[@id='stars']/{SVG}circle")) == 500000
    r = run([DUMP, "--svg", out, "--max-dots", "500001", path, "nMRD"], check=False)
    assert r.returncode == 2 and b"--max-dots needs a whole number from 0 to 500000" in r.stderr


def test_the_map_never_overwrites_its_input_through_standard_input_or_output(tmp_path):
    path, _ = bright_file(tmp_path, 10)
    before = path.read_bytes()
    with open(path, "rb") as stdin:
        r = run([DUMP, "--svg", path, "-", "nMRD"], check=False, stdin=stdin)
    assert r.returncode == 2 and b"would overwrite its input file" in r.stderr
    with open(path, "ab") as stdout:
        r = subprocess.run([DUMP, "--svg", "-", path, "nMRD"], stdout=stdout, stderr=subprocess.PIPE)
    assert r.returncode == 2 and b"would overwrite its input file" in r.stderr
    assert path.read_bytes() == before
    # A pipe is no file to protect.
    r = run([DUMP, "--svg", "-", "-", "nMRD"], input=before)
    assert r.stdout.startswith(b"<?xml")


# Crafted spectral types and how the statistics quote them.
SPTYPES = [(b'"A', '"\\x22A"'), (b'B"', '"B\\x22"'), (b'\x01\n', '"\\x01\\x0a"'), (b'\\\t', '"\\x5c\\x09"'),
           (b'\xe9\x7f', '"\\xe9\\x7f"'), (b'K0', '"K0"')]


def test_crafted_spectral_types_are_escaped_where_they_are_quoted(tmp_path):
    rec = numpy.zeros(len(SPTYPES), vestran.dtype("nMsRD"))
    rec["number"] = numpy.arange(1, len(SPTYPES) + 1)
    rec["mag"] = numpy.arange(len(SPTYPES))
    rec["sptype"] = [raw for raw, _ in SPTYPES]
    path = tmp_path / "crafted.bin"
    path.write_bytes(rec.tobytes())
    lines = run([DUMP, "--stats", path, "nMsRD"]).stdout.decode("ascii").splitlines()
    table = lines[lines.index("  rank     index   number      mag        ra_h      dec_deg  sptype") + 1:]
    assert [line.split("  ")[-1] for line in table] == [shown for _, shown in SPTYPES]
    assert all(line.count('"') == 2 for line in table)
    # The dump's own column is unquoted: a '"' stands, the control bytes do not.
    rows = run([DUMP, path, "nMsRD"]).stdout.decode("ascii").splitlines()[1:]
    assert [row.split("\t")[3] for row in rows][:2] == ['"A', 'B"']
