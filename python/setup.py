"""The version from the project's CMakeLists.txt, and written into the
built package, so that an installed vestran knows it without the source
tree. Everything else is in pyproject.toml."""
import importlib.util
import os

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("_vestran_version", os.path.join(HERE, "vestran", "_version.py"))
_version = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_version)
VERSION = _version.from_cmake_lists(os.path.join(HERE, os.pardir, "CMakeLists.txt"))
if VERSION is None:
    raise SystemExit("setup.py: no project(vestran VERSION ...) in %s" % os.path.join(HERE, os.pardir, "CMakeLists.txt"))


class BuildWithVersion(build_py):
    def run(self):
        super().run()
        target = os.path.join(self.build_lib, "vestran", "_built_version.py")
        with open(target, "w", encoding="utf-8") as f:
            f.write('VERSION = "%s"\n' % VERSION)


setup(version=VERSION, cmdclass={"build_py": BuildWithVersion})
