"""Generates the package's constants from the C header, so no value is written twice.

    gen_constants.py HEADER OUT_PY OUT_H [VERSION]

OUT_PY is the package's ``_constants.py``. OUT_H holds one static assertion per value, compiled into
the extension: should this parser ever read a macro differently from the C compiler, the build fails.
Imported by the package's build backend as well, so ``pip install`` and CMake generate the same file.
"""

from __future__ import annotations

import re
import sys
from dataclasses import dataclass
from pathlib import Path

_DEFINE = re.compile(r"^\s*#\s*define\s+OSTREL_(\w+)\s+(.*?)\s*(?:/\*(.*?)\*/)?\s*$")
# ((OstrelResult)0x80004001), 0x10000000u, 254u, 16
_RESULT = re.compile(r"^\(\(OstrelResult\)\s*(0[xX][0-9a-fA-F]+|\d+)\)$")
_NUMBER = re.compile(r"^(0[xX][0-9a-fA-F]+|\d+)[uU]?$")

# Macros of the header that are neither results nor control identifiers.
_MISC = ("MAX", "EVENT_IMAGE")


@dataclass(frozen=True)
class Constant:
    name: str  # without the OSTREL_ prefix
    value: int
    comment: str
    kind: str  # "result", "control" or "misc"


def parse_header(text: str) -> list[Constant]:
    constants = []
    for line in text.splitlines():
        match = _DEFINE.match(line)
        if not match:
            continue
        name, body, comment = match.group(1), match.group(2), (match.group(3) or "").strip()
        if result := _RESULT.match(body):
            value = int(result.group(1), 0)
            value = value - (1 << 32) if value >= 1 << 31 else value
            constants.append(Constant(name, value, comment, "result"))
        elif number := _NUMBER.match(body):
            kind = "misc" if name in _MISC or name.startswith("EVENT_") else "control"
            constants.append(Constant(name, int(number.group(1), 0), comment, kind))
        # Function-like macros (OSTREL_SUCCEEDED), the include guard and OSTREL_API carry no value.
    return constants


def python_source(constants: list[Constant], version: str) -> str:
    out = [
        '"""Values of include/ostrel.h, generated at build time; do not edit."""',
        "",
        "from typing import Dict",
        "",
        f"VERSION = {version!r}",
        "",
    ]
    for c in constants:
        if c.kind == "misc":
            out.append(f"{c.name} = {c.value}" + (f"  # {c.comment}" if c.comment else ""))
    out += ["", "# Result codes, signed as the library returns them.", "RESULTS: Dict[str, int] = {"]
    out += [f"    {c.name!r}: {c.value}," + (f"  # {c.comment}" if c.comment else "") for c in constants if c.kind == "result"]
    out += ["}", "", "# Control identifiers by the name of their macro without OSTREL_.", "CONTROLS: Dict[str, int] = {"]
    out += [f"    {c.name!r}: 0x{c.value:08x}," + (f"  # {c.comment}" if c.comment else "") for c in constants if c.kind == "control"]
    out += ["}", ""]
    return "\n".join(out)


def check_source(constants: list[Constant]) -> str:
    out = ["/* Generated from ostrel.h with the values of _constants.py; do not edit. */"]
    for c in constants:
        if c.kind == "result":
            out.append(f'_Static_assert(OSTREL_{c.name} == {c.value}, "OSTREL_{c.name} as read for Python");')
        else:
            out.append(f'_Static_assert(OSTREL_{c.name} == {c.value}u, "OSTREL_{c.name} as read for Python");')
    return "\n".join(out) + "\n"


def generate(header: Path, out_py: Path, out_h: Path, version: str) -> None:
    constants = parse_header(header.read_text())
    if not any(c.kind == "control" for c in constants) or not any(c.kind == "result" for c in constants):
        raise SystemExit(f"{header}: no control identifiers or no result codes found")
    _write_if_changed(out_py, python_source(constants, version))
    _write_if_changed(out_h, check_source(constants))


def _write_if_changed(path: Path, text: str) -> None:
    # Unchanged outputs keep their time stamps, so the extension is not rebuilt for nothing.
    if not path.exists() or path.read_text() != text:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


if __name__ == "__main__":
    if len(sys.argv) not in (4, 5):
        raise SystemExit(__doc__)
    generate(Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3]), sys.argv[4] if len(sys.argv) == 5 else "0")
