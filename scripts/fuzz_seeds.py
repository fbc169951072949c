#!/usr/bin/python3
"""Writes seed inputs for the fuzz targets from the web-platform-tests vectors.

Usage: fuzz_seeds.py WPT_DIR OUT_DIR

OUT_DIR gets one folder per target (url_parse, url_host, urlpattern) with one file per input.
The vectors stay where they are; only the inputs are written, into the fuzz build folder. A
vector file that is missing is skipped. Lone surrogates become U+FFFD, as the URL APIs see them.
"""
import json
import pathlib
import sys


def text_bytes(value):
    # JSON's lone surrogates arrive as lone surrogate code points; UTF-16 with surrogatepass and
    # back with "replace" turns each into U+FFFD.
    fixed = value.encode("utf-16", "surrogatepass").decode("utf-16", "replace")
    return fixed.encode("utf-8")


def load(wpt, name):
    path = wpt / name
    if not path.is_file():
        return []
    return [entry for entry in json.loads(path.read_text(encoding="utf-8")) if isinstance(entry, dict)]


def pattern_seeds(entry):
    pattern = entry.get("pattern") or []
    first = pattern[0] if pattern else None
    flags = 1 if any(isinstance(p, dict) and p.get("ignoreCase") for p in pattern[1:]) else 0
    if isinstance(first, str):
        has_base = len(pattern) > 1 and isinstance(pattern[1], str)
        yield bytes([flags | (2 if has_base else 0)]) + text_bytes(first)
    elif isinstance(first, dict):
        for key, value in first.items():
            if isinstance(value, str) and key == "pathname":
                yield bytes([flags | 4]) + text_bytes(value)
            elif isinstance(value, str):
                # Other members' texts still make useful constructor-string material.
                yield bytes([flags]) + text_bytes(value)


def main():
    wpt, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    seeds = {"url_parse": set(), "url_host": set(), "urlpattern": set()}
    for entry in load(wpt, "urltestdata.json"):
        seeds["url_parse"].add(text_bytes(entry.get("input", "")))
    for name in ("IdnaTestV2.json", "toascii.json"):
        for entry in load(wpt, name):
            seeds["url_host"].add(text_bytes(entry.get("input", "")))
    for entry in load(wpt, "urlpatterntestdata.json"):
        seeds["urlpattern"].update(pattern_seeds(entry))
    for target, inputs in seeds.items():
        folder = out / target
        folder.mkdir(parents=True, exist_ok=True)
        for index, data in enumerate(sorted(inputs)):
            (folder / f"wpt-{index:05d}").write_bytes(data)
        print(f"{target}: {len(inputs)} seeds from {wpt}")


if __name__ == "__main__":
    main()
