"""Run one test file with pytest for ctest; exit 77 (skipped) when pytest
itself is not installed (Debian python3-pytest)."""
import sys

try:
    import pytest
except ImportError:
    print("pytest is not installed (Debian: python3-pytest): skipped")
    sys.exit(77)

# No cache folder in the source tree.
sys.exit(pytest.main(["-q", "-rs", "-p", "no:cacheprovider", sys.argv[1]]))
