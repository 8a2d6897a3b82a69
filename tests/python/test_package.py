"""The package as a user gets it: installed by pip into a fresh venv and
imported from elsewhere, python3 -m vestran, and load() from pipes, FIFOs
and file objects, against vestran-dump's decoding of the same bytes."""
import io
import os
import shutil
import subprocess
import sys
import threading
from pathlib import Path

import numpy
import pytest

import vestran
from conftest import BRIGHT_STARS, DUMP, dump_table, run, write_star_file

TOP = Path(os.environ.get("VESTRAN_SOURCE_DIR", Path(__file__).resolve().parents[2]))


def dump_version():
    return run([DUMP, "--version"]).stdout.decode().split()[-1]


def test_pip_installs_the_package_into_a_fresh_venv_offline(tmp_path):
    # A copy of the tree's python/ and CMakeLists.txt: pip builds in the
    # folder it is given, and the source tree stays clean.
    src = tmp_path / "src"
    shutil.copytree(TOP / "python", src / "python", ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    shutil.copy(TOP / "CMakeLists.txt", src / "CMakeLists.txt")
    venv = tmp_path / "venv"
    run([sys.executable, "-m", "venv", "--system-site-packages", venv])
    python = venv / "bin" / "python"
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    env.pop("PYTHONPATH", None)
    run([python, "-m", "pip", "install", "-q", "--no-build-isolation", src / "python"], env=env)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    out = run([python, "-c", "import vestran; print(vestran.__file__); print(vestran.__version__)"],
              cwd=elsewhere, env=env).stdout.decode().split("\n")
    assert out[0].startswith(str(venv)) and out[1] == dump_version()
    # The installed package reads a file and checks it from the shell.
    path = write_star_file(tmp_path, BRIGHT_STARS, "hnmsRD")
    r = run([python, "-m", "vestran", "check", path, "bhnmsRD"], cwd=elsewhere, env=env)
    assert r.stdout.decode() == run([DUMP, "--check", path, "bhnmsRD"]).stdout.decode()


def module(*args, **kw):
    env = dict(os.environ, PYTHONPATH=os.environ.get("VESTRAN_PYTHON_DIR", str(TOP / "python")),
               PATH=str(Path(DUMP).parent) + os.pathsep + os.environ.get("PATH", ""))
    return run([sys.executable, "-m", "vestran"] + list(args), check=False, env=env, **kw)


def test_python_m_vestran_offers_what_the_dump_offers(tmp_path):
    r = module("--help")
    assert r.returncode == 0
    for word in ("check", "stats", "svg", "dtype", "FORMAT"):
        assert word in r.stdout.decode()
    assert module("--version").stdout.decode() == "vestran (Python) %s\n" % dump_version()
    path = write_star_file(tmp_path, BRIGHT_STARS, "h2nmsRDx")
    for args, dump_args in [(["check", path, "bh2nmsRDx"], ["--check", path, "bh2nmsRDx"]),
                            (["dtype", "bh2nLMmRrDdPpsX"], ["--dtype", "bh2nLMmRrDdPpsX"]),
                            (["stats", path, "bh2nmsRDx"], ["--stats", path, "bh2nmsRDx"]),
                            (["svg", "-", path, "bh2nmsRDx"], ["--svg", "-", path, "bh2nmsRDx"]),
                            (["svg", "-", path, "bh2nmsRDx", "--max-dots", "3", "--galactic", "--ecliptic"],
                             ["--svg", "-", "--max-dots", "3", "--galactic", "--ecliptic", path, "bh2nmsRDx"])]:
        ours, theirs = module(*args), run([DUMP] + dump_args)
        assert (ours.returncode, ours.stdout) == (0, theirs.stdout), args
    # Standard input, and a file that does not match: the dump's words.
    r = module("check", "-", "bh2nmsRDx", input=path.read_bytes()[:-1])
    theirs = run([DUMP, "--check", "-", "bh2nmsRDx"], check=False, input=path.read_bytes()[:-1])
    assert r.returncode == theirs.returncode == 1
    assert r.stderr.decode().replace("vestran: ", "", 1) == theirs.stderr.decode().replace("vestran-dump: ", "", 1)
    assert module("check", path).returncode == 2
    assert module("frobnicate", path, "f").returncode == 2


@pytest.fixture
def star_file(tmp_path):
    """A file of the bright stars, its format, and the dump's numbers of them."""
    fmt = "bnmsRDx"
    path = write_star_file(tmp_path, BRIGHT_STARS, fmt)
    names, rows = dump_table(path, fmt)
    return path, fmt, [int(row[names.index("number")]) for row in rows]


def load_in_child(code, stdin):
    """What a child python prints after loading its standard input."""
    env = dict(os.environ, PYTHONPATH=os.environ.get("VESTRAN_PYTHON_DIR", str(TOP / "python")))
    return subprocess.run([sys.executable, "-c", "import sys, vestran\n" + code], stdin=stdin, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def test_load_reads_pipes_fifos_and_file_objects(tmp_path, star_file):
    path, fmt, numbers = star_file
    data = path.read_bytes()
    # A pipe through /dev/stdin and through sys.stdin.buffer: its st_size says 0.
    for code in ["print(list(vestran.load('/dev/stdin', %r)['number']))" % fmt,
                 "print(list(vestran.load(sys.stdin.buffer, %r)['number']))" % fmt]:
        feeder = subprocess.Popen(["cat", path], stdout=subprocess.PIPE)
        r = load_in_child(code, feeder.stdout)
        feeder.wait()
        assert r.returncode == 0, r.stderr
        assert eval(r.stdout.decode()) == numbers
    # A FIFO, written by a thread.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    writer = threading.Thread(target=lambda: fifo.write_bytes(data))
    writer.start()
    try:
        assert list(vestran.load(fifo, fmt)["number"]) == numbers
    finally:
        writer.join()
    # File objects: in memory, and an open file read from where it stands.
    assert list(vestran.load(io.BytesIO(data), fmt)["number"]) == numbers
    with open(path, "rb") as f:
        f.read(17)  # the first record
        assert list(vestran.load(f, fmt)["number"]) == numbers[1:]
    assert list(vestran.load(str(path).encode(), fmt)["number"]) == numbers


def test_short_and_endless_streams_are_refused_with_their_byte_counts(tmp_path, star_file):
    path, fmt, _ = star_file
    data = path.read_bytes()
    cut = subprocess.Popen(["head", "-c", str(len(data) - 5), path], stdout=subprocess.PIPE)
    r = load_in_child("vestran.load('/dev/stdin', %r)" % fmt, cut.stdout)
    cut.wait()
    assert r.returncode == 1
    assert ("FormatMismatch: /dev/stdin: does not match format \"%s\": expected a whole number of 17-byte records, "
            "found %d bytes (%d records + 12 bytes)" % (fmt, len(data) - 5, len(data) // 17 - 1)) in r.stderr.decode()
    with pytest.raises(vestran.FormatMismatch, match=r"stream: does not match .* found 3 bytes"):
        vestran.load(io.BytesIO(b"abc"), "bnRD", name="stream")
    # An endless input: the count header (0) says where it must end.
    with open("/dev/zero", "rb") as zero:
        with pytest.raises(vestran.FormatMismatch, match=r"= 4 bytes for its star count 0, found more than 4 bytes"):
            vestran.load(zero, "bhnRD")
        with pytest.raises(ValueError, match="only a regular file can be memory-mapped"):
            vestran.load(zero, "bhnRD", mmap=True)
