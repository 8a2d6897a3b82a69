"""vestran-dump --svg: the map is valid SVG, and a real renderer shows real
stars where the Hammer-Aitoff projection puts them, the grid where it
belongs, fainter stars in the density layer and an empty selection as an
empty map."""
import math
import os
import shutil
import xml.etree.ElementTree as ET

import pytest

from conftest import BRIGHT_STARS, DUMP, run, write_star_file
from png import read_png

SVG = "{http://www.w3.org/2000/svg}"
SKY_FILL_BLUE = 58  # the blue of the sky inside the ellipse (#121d3a)

# Fixture stars: number, right ascension (h), declination (deg), magnitude.
SIRIUS = (1, 6 + 45 / 60 + 8.917 / 3600, -(16 + 42 / 60 + 58.02 / 3600), -1.5)
POLARIS = (7, 2 + 31 / 60 + 49.094 / 3600, 89 + 15 / 60 + 50.79 / 3600, 2.0)
ALCYONE = (9, 3 + 47 / 60 + 29.077 / 3600, 24 + 6 / 60 + 18.49 / 3600, 2.9)
ATLAS = (10, 3 + 49 / 60 + 9.742 / 3600, 24 + 3 / 60 + 12.30 / 3600, 3.6)


def renderer():
    path = shutil.which("rsvg-convert")
    assert path, "rsvg-convert is needed to render the maps (Debian: librsvg2-bin)"
    return path


def make_map(tmp_path, fmt="nmsRD", options=(), low="99", high="-99", name="map.svg"):
    stars = write_star_file(tmp_path, BRIGHT_STARS, fmt, low=low, high=high)
    out = tmp_path / name
    run([DUMP, "--svg", out, *options, stars, fmt])
    root = ET.parse(out).getroot()  # well-formed XML, or this raises
    return out, root


def render(svg_path):
    png_path = svg_path.with_suffix(".png")
    run([renderer(), "--format", "png", "-o", png_path, svg_path])
    return read_png(png_path)


class Frame:
    """The projection computed here from the ellipse of the map alone."""

    def __init__(self, root):
        sky = root.find(SVG + "ellipse[@id='sky']")
        self.cx, self.cy, self.rx, self.ry = (float(sky.get(k)) for k in ("cx", "cy", "rx", "ry"))
        assert self.rx == pytest.approx(2 * self.ry, abs=0.1)  # the 2:1 ellipse of Hammer-Aitoff

    def pixel(self, ra_h, dec_deg):
        lon = (-ra_h * 15 + 180) % 360 - 180  # 0 h in the middle, east to the left
        lam, phi = math.radians(lon), math.radians(dec_deg)
        z = math.sqrt(1 + math.cos(phi) * math.cos(lam / 2))
        x = 2 * math.sqrt(2) * math.cos(phi) * math.sin(lam / 2) / z
        y = math.sqrt(2) * math.sin(phi) / z
        return self.cx + x * self.rx / (2 * math.sqrt(2)), self.cy - y * self.ry / math.sqrt(2)


def around(image, x, y, r=1):
    """The pixels within r of (x, y)."""
    return [image.pixel(i, j) for i in range(round(x) - r, round(x) + r + 1)
            for j in range(round(y) - r, round(y) + r + 1)
            if 0 <= i < image.width and 0 <= j < image.height]


def is_white(px):
    return min(px[:3]) >= 200


def test_the_map_is_svg_1_1_with_grid_labels_and_one_dot_per_star(tmp_path):
    _, root = make_map(tmp_path, options=["--mag-limit", "6"])
    assert root.tag == SVG + "svg" and root.get("version") == "1.1"
    assert (root.get("width"), root.get("height")) == ("1200", "661")
    assert root.get("viewBox") == "0 0 1200 661"
    assert len(root.findall(f".//{SVG}g[@id='stars']/{SVG}circle")) == 16
    assert root.find(f".//{SVG}g[@id='density']") is None
    # The labels drawn twice, a dark halo and the text over it, after the dots.
    labels = root.find(f"{SVG}g[@id='labels']")
    halo, text = labels.findall(f"{SVG}g")
    assert list(root).index(labels) > list(root).index(root.find(f"{SVG}g[@id='stars']"))
    texts = [t.text for t in text.iter(SVG + "text")]
    assert texts == [t.text for t in halo.iter(SVG + "text")]
    assert sorted(texts) == sorted(["%dh" % h for h in range(0, 24, 2)] + ["12h"] +
                                   ["-60\u00b0", "-30\u00b0", "0\u00b0", "+30\u00b0", "+60\u00b0"])
    # Brighter stars, bigger dots: match each dot to its star by position.
    frame = Frame(root)
    radius = {}
    for number, ra, dec, mag in (SIRIUS, POLARIS, ALCYONE, ATLAS):
        x, y = frame.pixel(ra, dec)
        dot = min(root.find(f".//{SVG}g[@id='stars']").iter(SVG + "circle"), key=lambda c: math.hypot(float(c.get("cx")) - x, float(c.get("cy")) - y))
        assert math.hypot(float(dot.get("cx")) - x, float(dot.get("cy")) - y) < 0.15
        radius[number] = float(dot.get("r"))
    assert radius[SIRIUS[0]] > radius[POLARIS[0]] > radius[ALCYONE[0]] > radius[ATLAS[0]] > 0
    # The size option: the same map, smaller.
    _, small = make_map(tmp_path, options=["--size", "600"], name="small.svg")
    assert small.get("width") == "600" and 320 <= float(small.get("height")) <= 350


def test_rendered_stars_lie_where_the_projection_puts_them(tmp_path):
    out, root = make_map(tmp_path)
    image = render(out)
    frame = Frame(root)
    assert (image.width, image.height) == (1200, 661)
    for number, ra, dec, mag in (SIRIUS, POLARIS, ALCYONE):
        x, y = frame.pixel(ra, dec)
        assert is_white(image.pixel(round(x), round(y))), (number, x, y)
        # Right ascension grows to the left: nothing at the mirrored place.
        assert not any(is_white(p) for p in around(image, 2 * frame.cx - x, y, 2)), number
    # Sirius (6.75 h) lies left of the middle, in the south.
    sx, sy = frame.pixel(SIRIUS[1], SIRIUS[2])
    assert sx < frame.cx and sy > frame.cy


# Places on a grid line (right ascension, declination) and beside it.
ON_GRID = [(9.5, 0.0), (8.0, -45.0), (16.0, 45.0), (16.5, 30.0), (20.3, -60.0)]
OFF_GRID = [(9.5, 10.0), (8.5, -45.0), (16.5, 45.0), (16.5, 38.0), (20.5, -52.0)]


def test_the_grid_is_drawn_where_it_belongs(tmp_path):
    out, root = make_map(tmp_path, low="99", high="98")  # no star: the grid alone
    image = render(out)
    frame = Frame(root)
    for ra, dec in ON_GRID:
        x, y = frame.pixel(ra, dec)
        assert max(p[2] for p in around(image, x, y)) >= SKY_FILL_BLUE + 40, (ra, dec)
    for ra, dec in OFF_GRID:
        x, y = frame.pixel(ra, dec)
        assert all(abs(p[2] - SKY_FILL_BLUE) <= 3 for p in around(image, x, y)), (ra, dec)
    # Outside the ellipse: the background, darker than the sky.
    assert image.pixel(5, 5)[2] < SKY_FILL_BLUE - 10


def test_an_empty_selection_is_an_empty_valid_map(tmp_path):
    out, root = make_map(tmp_path, options=["--size", "400"], low="99", high="98")
    assert root.findall(f".//{SVG}g[@id='stars']/{SVG}circle") == []
    assert root.find(f".//{SVG}g[@id='density']") is None
    assert root.find(f"{SVG}title").text.startswith("Sky map: 0 stars")
    image = render(out)
    assert (image.width, image.height) == (400, int(root.get("height")))
    frame = Frame(root)
    assert not any(is_white(image.pixel(x, y)) for y in range(image.height) for x in range(image.width)
                   if ((x - frame.cx) / frame.rx) ** 2 + ((y - frame.cy) / frame.ry) ** 2 < 1)


def test_stars_fainter_than_the_limit_form_the_density_layer(tmp_path):
    out, root = make_map(tmp_path, options=["--mag-limit", "2.5"])
    assert len(root.findall(f".//{SVG}g[@id='stars']/{SVG}circle")) == 8  # Sirius ... Alpheratz, down to 2.1
    assert "8 in the density layer" in root.find(f"{SVG}title").text
    image = render(out)
    frame = Frame(root)
    for _, ra, dec, _ in (ATLAS, ALCYONE):
        x, y = frame.pixel(ra, dec)
        cell = around(image, x, y, 0)[0]
        assert cell[2] > SKY_FILL_BLUE + 10 and not is_white(cell)
    x, y = frame.pixel(SIRIUS[1], SIRIUS[2])
    assert is_white(image.pixel(round(x), round(y)))


def test_a_format_without_magnitude_maps_every_star_as_density(tmp_path):
    _, root = make_map(tmp_path, fmt="hLs")
    assert root.findall(f".//{SVG}g[@id='stars']/{SVG}circle") == []
    assert "16 in the density layer" in root.find(f"{SVG}title").text


def test_stars_on_the_edge_of_the_sky_are_in_the_density_layer(tmp_path):
    # At 12 h (the map's left and right edge) a star's cell has its centre
    # outside the sky's ellipse; it counts all the same (the map once failed
    # on a sky of such stars alone, and left them out beside others).
    import numpy
    import vestran
    rec = numpy.zeros(2, vestran.dtype("nRD"))
    rec["number"] = [1, 2]
    rec["ra_h"] = [11.99999, 12.00001]
    rec["dec_deg"] = [0.0, 0.0]
    path = tmp_path / "edge.bin"
    path.write_bytes(rec.tobytes())
    out = tmp_path / "edge.svg"
    run([DUMP, "--svg", out, path, "nRD"])
    root = ET.parse(out).getroot()
    assert "2 in the density layer" in root.find(f"{SVG}title").text
    shaded = [p for p in root.iter(f"{SVG}path") if p.get("fill-opacity") and p.get("d")]
    assert shaded, "no density cell drawn"


def test_standard_output_and_failures_leave_no_file(tmp_path):
    stars = write_star_file(tmp_path, BRIGHT_STARS, "nmsRD")
    shown = run([DUMP, "--svg", "-", stars, "nmsRD"]).stdout
    assert shown == open(make_map(tmp_path)[0], "rb").read()
    folder = tmp_path / "out"
    folder.mkdir()
    (folder / "map.svg").mkdir()  # a directory where the map should go
    r = run([DUMP, "--svg", folder / "map.svg", stars, "nmsRD"], check=False)
    assert r.returncode == 1 and r.stderr.startswith(b"vestran-dump: cannot write ")
    assert os.listdir(folder) == ["map.svg"]
    # A file that does not match its format: no map at all.
    r = run([DUMP, "--svg", folder / "new.svg", stars, "bhnmsRD"], check=False)
    assert r.returncode == 1 and b"does not match" in r.stderr and os.listdir(folder) == ["map.svg"]
    # The map never replaces its own input.
    r = run([DUMP, "--svg", stars, stars, "nmsRD"], check=False)
    assert r.returncode == 2 and stars.read_bytes()[:4] == b"\x01\x00\x00\x00"


def test_a_whole_catalogue_stays_small(tmp_path):
    """380,000 stars with the share of bright stars of a real catalogue."""
    gen = os.environ.get("GEN_CATALOGUE_BIN")
    assert gen, "GEN_CATALOGUE_BIN names the catalogue generator"
    cat = tmp_path / "ppm.dat"
    run([gen, "--stars", "380000", "--seed", "5", "--bright-percent", "1.5", "-o", cat])
    stars = write_star_file(tmp_path, cat, "hnmsRD")
    out = tmp_path / "ppm.svg"
    run([DUMP, "--svg", out, stars, "hnmsRD"])
    title = ET.parse(out).getroot().find(SVG + "title").text
    dots = len(ET.parse(out).getroot().findall(f".//{SVG}g[@id='stars']/{SVG}circle"))
    assert title.startswith("Sky map: 380000 stars, %d dots to magnitude 6.5, %d in the density layer"
                            % (dots, 380000 - dots))
    assert 3000 < dots < 15000
    assert out.stat().st_size < 1 << 20
