#!/usr/bin/env python3
"""Prints a `regedit /E` export as sorted lines `key|name=value`, so two exports compare with diff."""
import re
import sys

raw = open(sys.argv[1], "rb").read()
text = raw.decode("utf-16") if raw[:2] in (b"\xff\xfe", b"\xfe\xff") else raw.decode("latin-1")
text = re.sub(r"\\\r?\n\s*", "", text)
lines, key = [], None
for line in text.splitlines():
    line = line.strip()
    if line.startswith("[") and line.endswith("]"):
        key = line[1:-1]
        lines.append(key + "|")
    elif key and "=" in line:
        name, _, value = line.partition("=")
        name = "" if name == "@" else name.strip('"')
        value = value.strip('"') if value.startswith('"') else value
        lines.append(f"{key}|{name}={value}")
for line in sorted(lines, key=str.lower):
    print(line)
