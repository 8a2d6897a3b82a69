"""The README's sky map is what tools/make_readme_map.sh makes now: a change
of the map's drawing (or of the sample) without a new picture fails here."""
import os
import subprocess
from pathlib import Path

TOP = Path(os.environ.get("VESTRAN_SOURCE_DIR", Path(__file__).resolve().parents[2]))


def test_the_committed_map_is_the_scripts(tmp_path):
    out = tmp_path / "sample-sky.svg"
    env = dict(os.environ, PNG="0")
    build = Path(os.environ["VESTRAN_DUMP_BIN"]).parent
    subprocess.run(["bash", str(TOP / "tools" / "make_readme_map.sh"), str(build), str(out)], check=True, env=env)
    committed = (TOP / "docs" / "sample-sky.svg").read_bytes()
    assert out.read_bytes() == committed, "run tools/make_readme_map.sh and commit docs/sample-sky.svg"
    assert b"<title>Sky map: 300 stars, 300 dots" in committed
    assert "docs/sample-sky.svg" in (TOP / "README.md").read_text()
