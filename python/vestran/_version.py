"""The package's version: the project's, from the project() line of its
CMakeLists.txt, the one place it is written."""

import os
import re

_PROJECT = re.compile(r"^\s*project\(\s*vestran\s+VERSION\s+([0-9][0-9.]*)", re.MULTILINE)


def from_cmake_lists(path):
    """The version in the project() line of the CMakeLists.txt at path, or None."""
    try:
        with open(path, encoding="utf-8") as f:
            found = _PROJECT.search(f.read())
    except OSError:
        return None
    return found.group(1) if found else None


def version():
    # Written beside this file by the build (pip's or cmake --install).
    try:
        from ._built_version import VERSION
        return VERSION
    except ImportError:
        pass
    # Run from the source tree: python/vestran/ is two folders below the top.
    here = os.path.dirname(os.path.abspath(__file__))
    return from_cmake_lists(os.path.join(here, os.pardir, os.pardir, "CMakeLists.txt")) or "unknown"
