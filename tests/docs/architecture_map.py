#!/usr/bin/env python3
"""Checks docs/ARCHITECTURE.md against the tree it describes.

    architecture_map.py ROOT

- Every path it names in backticks (`src/rules/numeric.h`, `tools/dump/`,
  `src/rules/numeric.h/.cpp` for a header and its source, `tests/cli/*_test.cpp`)
  exists.
- Every source file under src/ is named.
- The includes between src/ folders follow its line "Layers, bottom to top:":
  a file includes only from its own folder or one below it, and every folder
  of src/ is in that line.

Prints every problem found and exits 1 when there is one.
"""
import glob
import os
import re
import sys

ROOTS = ("src", "tools", "python", "tests", "fuzz", "bench", "docs", "cmake", "man", "data")
SOURCE = re.compile(r"\.(h|cpp|in)$")


def named_paths(text):
    """The paths the map names: each backticked token that starts with a top folder."""
    paths = []
    for token in re.findall(r"`([^`\s]+)`", text):
        if not token.startswith(tuple(r + "/" for r in ROOTS)):
            continue
        # A header with its source: `src/x/y.h/.cpp`.
        m = re.fullmatch(r"(.+?)\.h((?:/\.[a-z]+)+)", token)
        if m:
            paths.append(m.group(1) + ".h")
            paths += [m.group(1) + ext[1:] for ext in re.findall(r"/\.[a-z]+", m.group(2))]
        else:
            paths.append(token)
    return paths


def layer_order(text):
    m = re.search(r"^Layers, bottom to top:(.*)$", text, re.M)
    if not m:
        return None
    return [name.rstrip("/") for name in re.findall(r"`([a-z_]+/?)`", m.group(1))]


def main():
    root = sys.argv[1]
    doc_path = os.path.join(root, "docs", "ARCHITECTURE.md")
    with open(doc_path, encoding="utf-8") as f:
        text = f.read()
    problems = []

    named = set()
    for p in named_paths(text):
        full = os.path.join(root, p)
        matches = glob.glob(full) if any(c in p for c in "*?[") else ([full] if os.path.exists(full) else [])
        if not matches:
            problems.append(f"names {p}, which does not exist")
        for match in matches:
            named.add(os.path.relpath(match, root))

    sources = sorted(
        os.path.relpath(os.path.join(d, f), root)
        for d, _, files in os.walk(os.path.join(root, "src"))
        for f in files
        if SOURCE.search(f)
    )
    for s in sources:
        if s not in named:
            problems.append(f"does not name {s}")

    order = layer_order(text)
    folders = sorted({s.split(os.sep)[1] for s in sources if s.count(os.sep) >= 2})
    if order is None:
        problems.append('has no line "Layers, bottom to top:" naming the folders of src/')
    else:
        for folder in folders:
            if folder not in order:
                problems.append(f"names no layer for src/{folder}/")
        rank = {name: i for i, name in enumerate(order)}
        include = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)
        for s in sources:
            parts = s.split(os.sep)
            if len(parts) < 3 or parts[1] not in rank:
                continue
            with open(os.path.join(root, s), encoding="utf-8", errors="replace") as f:
                body = f.read()
            for target in include.findall(body):
                if target in rank and rank[target] > rank[parts[1]]:
                    problems.append(f"{s} includes from {target}/, a layer above {parts[1]}/")

    for p in problems:
        print(f"docs/ARCHITECTURE.md: {p}")
    if not problems:
        print(f"docs/ARCHITECTURE.md: {len(named)} paths named, {len(sources)} sources of src/ covered, "
              f"includes follow {' < '.join(order)}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
