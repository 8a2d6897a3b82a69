"""The map as a picture worth printing: the density layer shows a band of
faint stars along a great circle at the default settings (a stated contrast,
measured on the rendered picture), its shades distinct and inside the sky,
the legend and the title, and the map rendered by rsvg-convert and by
headless Chromium at its size."""
import math
import os
import shutil
import subprocess
import xml.etree.ElementTree as ET

import numpy
import pytest

import vestran
from conftest import DUMP, run
from png import read_png
from test_svg import SVG, Frame

# The north galactic pole (J2000): the band's great circle is the galactic equator.
POLE_RA, POLE_DEC = 192.85948, 27.12825
# The band's shade against the shade far from it, in the rendered picture:
# the blue channel along the circle must exceed that 60 or more degrees away
# by at least this much (of 255); measured 130 (213 against 84).
MIN_CONTRAST = 80


def galactic_basis():
    pr, pd = math.radians(POLE_RA), math.radians(POLE_DEC)
    p = numpy.array([math.cos(pd) * math.cos(pr), math.cos(pd) * math.sin(pr), math.sin(pd)])
    u = numpy.cross([0, 0, 1], p)
    u /= numpy.linalg.norm(u)
    return u, numpy.cross(p, u), p


def radec(xyz):
    x, y, z = numpy.asarray(xyz).T
    return (numpy.degrees(numpy.arctan2(y, x)) % 360) / 15, numpy.degrees(numpy.arcsin(numpy.clip(z, -1, 1)))


def on_sphere(l_deg, b_deg):
    u, v, p = galactic_basis()
    l, b = numpy.radians(l_deg), numpy.radians(b_deg)
    return (numpy.cos(b) * numpy.cos(l))[..., None] * u + (numpy.cos(b) * numpy.sin(l))[..., None] * v + \
        numpy.sin(b)[..., None] * p


def band_catalogue(path, n=200000):
    """n stars of magnitude 9: half spread evenly over the sky, half in a band
    along the galactic equator (latitude normal, sigma 8 degrees): along the
    circle some 5 times the density of the rest of the sky."""
    rng = numpy.random.default_rng(11)
    half = n // 2
    z, phi = rng.uniform(-1, 1, half), rng.uniform(0, 2 * math.pi, half)
    even = numpy.stack([numpy.sqrt(1 - z * z) * numpy.cos(phi), numpy.sqrt(1 - z * z) * numpy.sin(phi), z], 1)
    band = on_sphere(rng.uniform(0, 360, n - half), rng.normal(0, 8, n - half))
    ra, dec = radec(numpy.concatenate([even, band]))
    rec = numpy.zeros(n, vestran.dtype("nMRD"))
    rec["number"], rec["mag"], rec["ra_h"], rec["dec_deg"] = numpy.arange(n), 9.0, ra, dec
    path.write_bytes(rec.tobytes())


@pytest.fixture(scope="module")
def band_map(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("band")
    band_catalogue(tmp / "band.bin")
    out = tmp / "band.svg"
    run([DUMP, "--svg", out, "--galactic", "--ecliptic", tmp / "band.bin", "nMRD"])
    return out, ET.parse(out).getroot()


def test_the_density_layer_shows_a_band_along_a_great_circle(band_map):
    out, root = band_map
    png = out.with_suffix(".png")
    run([shutil.which("rsvg-convert") or "rsvg-convert", "--format", "png", "-o", png, out])
    image, frame = read_png(png), Frame(root)

    def mean_blue(l_deg, b_deg):
        values = []
        for ra, dec in zip(*radec(on_sphere(numpy.asarray(l_deg, float), numpy.asarray(b_deg, float)))):
            x, y = frame.pixel(ra, dec)
            values.append(image.pixel(round(x), round(y))[2])
        return sum(values) / len(values)

    # Along the circle (a degree off, beside its dashed line) and far from it;
    # 20 degrees of longitude from the map's edge at 12 h, where cells are cut.
    ls = numpy.arange(0, 360, 5.0)
    along = mean_blue(ls, numpy.full(ls.shape, 1.5))
    far = mean_blue(numpy.concatenate([ls, ls]), numpy.concatenate([numpy.full(ls.shape, 65.0), numpy.full(ls.shape, -65.0)]))
    contrast = along - far
    print("density contrast: %.1f (along the band %.1f, 65 degrees away %.1f, of 255)" % (contrast, along, far))
    assert contrast >= MIN_CONTRAST


def test_distinct_shades_inside_the_sky_and_a_legend(band_map):
    _, root = band_map
    density = root.find(f"{SVG}g[@id='density']")
    assert density.get("clip-path") == "url(#inside-sky)"
    clip = root.find(f"{SVG}defs/{SVG}clipPath[@id='inside-sky']/{SVG}ellipse")
    sky = root.find(f"{SVG}ellipse[@id='sky']")
    assert all(clip.get(k) == sky.get(k) for k in ("cx", "cy", "rx", "ry"))
    shades = [p.get("fill-opacity") for p in density.findall(f"{SVG}path")]
    assert len(shades) == 6 and len(set(shades)) == 6  # every shade used, no two alike
    # The legend: five dot sizes with their magnitudes, six shades with
    # their densities, the two lines; the title drawn on the map.
    legend = root.find(f"{SVG}g[@id='legend']")
    assert len(legend.findall(f".//{SVG}circle")) == 5 and len(legend.findall(f".//{SVG}rect")) == 6
    assert [r.get("fill-opacity") for r in legend.findall(f".//{SVG}rect")] == sorted(shades)
    texts = [t.text for t in root.find(f"{SVG}g[@id='legend-labels']").findall(f"{SVG}g")[1]]
    assert "Dots: magnitude" in texts and "Density layer: stars per square degree" in texts
    assert {"6.5", "4.5", "-1.5"} <= set(texts) and "galactic equator" in texts and "ecliptic" in texts
    densities = [float(t.lstrip("< ").rstrip("+")) for t in texts if t and t[0] in "<0123456789" and "." in t
                 and t not in ("6.5", "4.5", "2.5", "0.5")]
    assert densities == sorted(densities) and len(densities) >= 5
    heading = root.find(f"{SVG}g[@id='heading']").findall(f"{SVG}g")[1][0].text
    assert heading == root.find(SVG + "title").text[len("Sky map: "):]
    assert root.find(f"{SVG}path[@id='galactic-equator']") is not None
    assert root.find(f"{SVG}path[@id='ecliptic']") is not None


def chromium():
    for name in ("chromium", "chromium-browser"):
        if shutil.which(name):
            return shutil.which(name)
    return None


def test_rsvg_convert_and_headless_chromium_render_the_map_at_its_size(band_map, tmp_path):
    out, root = band_map
    width, height = int(root.get("width")), int(root.get("height"))
    pictures = {}
    rsvg = tmp_path / "rsvg.png"
    run(["rsvg-convert", "--format", "png", "-o", rsvg, out])
    pictures["rsvg-convert"] = read_png(rsvg)
    browser = chromium()
    if browser is None:
        pytest.skip("no chromium (Debian: chromium) to render the map with")
    shot = tmp_path / "chromium.png"
    args = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=%s" % (tmp_path / "profile"), "--hide-scrollbars",
            "--window-size=%d,%d" % (width, height), "--screenshot=%s" % shot, out.as_uri()]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                   env=dict(os.environ, HOME=str(tmp_path)))
    assert shot.exists(), "chromium wrote no screenshot"
    pictures["chromium"] = read_png(shot)
    for name, image in pictures.items():
        assert (image.width, image.height) == (width, height), name
        # Not empty: the sky's dark blue, the density's light blue and the background all show.
        colours = {image.pixel(x, y)[:3] for x in range(0, width, 7) for y in range(0, height, 7)}
        assert len(colours) > 20, name
