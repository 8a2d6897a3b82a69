"""vestran-dump's command line for --stats and --svg: wrong uses are
refused with status 2 and write nothing; input from a pipe and output
failures are handled as for the dump itself."""
import os
import subprocess

import pytest

from conftest import BRIGHT_STARS, DUMP, run, write_star_file

USAGE_ERRORS = [
    (["--stats"], "missing FILE and FORMAT after --stats"),
    (["--stats", "s.bin"], "missing FORMAT after 's.bin'"),
    (["--stats", "s.bin", "nmsRD", "more"], "extra operand 'more'"),
    (["--stats", "--check", "s.bin", "nmsRD"], "--stats takes no other option"),
    (["--stats", "--svg", "m.svg", "s.bin", "nmsRD"], "--stats and --svg cannot be used together"),
    (["--stats=1", "s.bin", "nmsRD"], "option '--stats' takes no argument"),
    (["--svg"], "option '--svg' needs a value"),
    (["--svg", "m.svg", "s.bin"], "missing FORMAT after 's.bin'"),
    (["--svg", "m.svg", "--force", "s.bin", "nmsRD"], "--svg takes no other option but --mag-limit, --size, --max-dots, --galactic and --ecliptic"),
    (["--svg", "m.svg", "s.bin", "nms"],
     'format "nms" has no right ascension and declination (L, R and D, r and d) for a map'),
    (["--svg", "s.bin", "s.bin", "nmsRD"], "the map s.bin would overwrite its input file"),
    (["--mag-limit", "6", "s.bin", "nmsRD"], "--mag-limit goes only with --svg"),
    (["--size", "800", "--stats", "s.bin", "nmsRD"], "--size goes only with --svg"),
    (["--svg", "m.svg", "--mag-limit", "6,5", "s.bin", "nmsRD"],
     "--mag-limit needs a number (such as 6.5), not '6,5'"),
    (["--svg", "m.svg", "--mag-limit", "nan", "s.bin", "nmsRD"],
     "--mag-limit needs a number (such as 6.5), not 'nan'"),
    (["--svg", "m.svg", "--size", "199", "s.bin", "nmsRD"],
     "--size needs a whole number of pixels from 200 to 20000, not '199'"),
    (["--svg", "m.svg", "--size", "800.5", "s.bin", "nmsRD"],
     "--size needs a whole number of pixels from 200 to 20000, not '800.5'"),
]


@pytest.mark.parametrize("args,message", USAGE_ERRORS)
def test_wrong_command_lines_are_refused(tmp_path, args, message):
    write_star_file(tmp_path, BRIGHT_STARS, "nmsRD", name="s.bin")
    before = sorted(os.listdir(tmp_path))
    r = run([DUMP, *args], check=False, cwd=tmp_path)
    assert r.returncode == 2 and r.stdout == b""
    assert r.stderr.decode() == "vestran-dump: %s\nTry 'vestran-dump --help' for more information.\n" % message
    assert sorted(os.listdir(tmp_path)) == before


def test_help_names_the_new_options():
    text = run([DUMP, "--help"]).stdout.decode()
    for option in ("--stats", "--svg OUT", "--mag-limit M", "--size W"):
        assert option in text


def test_standard_input_and_unreadable_files(tmp_path):
    path = write_star_file(tmp_path, BRIGHT_STARS, "hnmsRD")
    from_file = run([DUMP, "--stats", path, "hnmsRD"]).stdout
    with open(path, "rb") as f:
        from_pipe = subprocess.run([DUMP, "--stats", "-", "hnmsRD"], stdout=subprocess.PIPE,
                                   input=f.read()).stdout
    assert from_pipe == from_file.replace(b"file: %s\n" % bytes(path), b"file: standard input\n")
    r = run([DUMP, "--stats", tmp_path, "hnmsRD"], check=False)
    assert r.returncode == 1 and r.stderr == b"vestran-dump: %s: read error: Is a directory\n" % bytes(tmp_path)
    r = run([DUMP, "--svg", tmp_path / "m.svg", tmp_path / "missing.bin", "hnmsRD"], check=False)
    assert r.returncode == 1 and b"cannot open" in r.stderr and not (tmp_path / "m.svg").exists()


@pytest.mark.skipif(not os.access("/dev/full", os.W_OK), reason="no /dev/full here")
@pytest.mark.parametrize("mode", [["--stats"], ["--svg", "-"]])
def test_a_full_standard_output_is_a_write_error(tmp_path, mode):
    path = write_star_file(tmp_path, BRIGHT_STARS, "nmsRD")
    with open("/dev/full", "wb") as full:
        r = subprocess.run([DUMP, *mode, path, "nmsRD"], stdout=full, stderr=subprocess.PIPE)
    assert r.returncode == 1
    assert r.stderr == b"vestran-dump: write error on standard output: No space left on device\n"
