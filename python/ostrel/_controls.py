"""Control names and the ``cam.controls`` mapping.

Names are those of the ``ostrel`` tool: the macro names of ostrel.h without ``OSTREL_``, in any case
("brightness", "WBGAIN_RED"), with ``+N`` for the indexed forms ("width+1", "fourcc+0"); a number
is an identifier as it is.
"""

from __future__ import annotations

import re
from typing import TYPE_CHECKING, Iterator, List, NamedTuple, Union

from ._constants import CONTROLS, RESULTS
from ._errors import InvalidArgumentError, check

if TYPE_CHECKING:
    from ._ostrel import Handle

ControlKey = Union[str, int]

_E_INVALIDARG = RESULTS["E_INVALIDARG"]
_INTEGER = re.compile(r"^[+-]?(0[xX][0-9a-fA-F]+|[0-9]+)$")
_INDEXED_TOPS = (0x02, 0x40, 0x80)  # FOURCC, WIDTH, HEIGHT: the index sits in the low 8 bits


class Range(NamedTuple):
    """Minimum, maximum and default of a control, as the camera (or the library) answers them."""

    min: int
    max: int
    default: int


def _is_indexed(identifier: int) -> bool:
    return identifier >> 24 in _INDEXED_TOPS


def control_names() -> List[str]:
    """Every control name, lower case, in the order of ostrel.h."""
    return [name.lower() for name in CONTROLS]


def control_id(key: ControlKey) -> int:
    """The identifier of a control name or number, as the ``ostrel`` tool reads it.

    Raises InvalidArgumentError for an unknown name or a number outside 0..0xffffffff.
    """
    if isinstance(key, bool) or not isinstance(key, (int, str)):
        raise TypeError(f"a control is a name or a number, not {type(key).__name__}")
    if isinstance(key, int):
        if 0 <= key <= 0xFFFFFFFF:
            return key
        raise InvalidArgumentError(f"control {key} is not a 32-bit identifier", _E_INVALIDARG)
    text = key.strip()
    if _INTEGER.match(text):
        return control_id(int(text, 0))
    name, plus, index_text = text.upper().partition("+")
    if name.startswith("OSTREL_"):
        name = name[len("OSTREL_"):]
    identifier = CONTROLS.get(name)
    if identifier is not None:
        if not plus:
            return identifier
        if _is_indexed(identifier) and _INTEGER.match(index_text) and 0 <= int(index_text, 0) <= 0xFF:
            return identifier + int(index_text, 0)
    raise InvalidArgumentError(
        f"unknown control {key!r} (a name of ostrel.h without OSTREL_, such as brightness or width+1, "
        "or a number)",
        _E_INVALIDARG,
    )


def control_label(identifier: int) -> str:
    """'brightness (26)', 'width+1 (0x40000001)', or the bare number for identifiers without a name."""
    if _is_indexed(identifier):
        for name, value in CONTROLS.items():
            if value == identifier & 0xFF000000:
                return f"{name.lower()}+{identifier & 0xFF} (0x{identifier:08x})"
    for name, value in CONTROLS.items():
        if value == identifier:
            return f"{name.lower()} ({identifier})"
    return f"0x{identifier:08x}" if identifier >= 0x01000000 else str(identifier)


class Controls:
    """The controls of an open camera, by name or identifier::

        cam.controls["brightness"] = 50
        cam.controls.brightness          # 50
        cam.controls[26]                 # the same control by its identifier
        cam.controls.range("brightness") # Range(min=..., max=..., default=...)

    Each read and write is one request to the camera (tunnelled registers take a few milliseconds).
    Failures raise OstrelError subclasses: NotSupportedError for a control the camera lacks,
    InvalidArgumentError for a value it refuses, WrongStateError for a stream setting while streaming.
    """

    __slots__ = ("_handle",)

    def __init__(self, handle: "Handle"):
        object.__setattr__(self, "_handle", handle)

    def __getitem__(self, key: ControlKey) -> int:
        identifier = control_id(key)
        code, value = self._handle.get(identifier)
        check(code, f"get {control_label(identifier)}")
        return int(value)

    def __setitem__(self, key: ControlKey, value: int) -> None:
        identifier = control_id(key)
        if isinstance(value, bool):
            value = int(value)
        if not isinstance(value, int):
            raise TypeError(f"control values are integers, not {type(value).__name__}")
        if not -(1 << 31) <= value <= 0xFFFFFFFF:
            raise InvalidArgumentError(
                f"set {control_label(identifier)} to {value}: not a 32-bit value", _E_INVALIDARG
            )
        if value >= 1 << 31:
            value -= 1 << 32  # as the tool does: 0x80000000 and above are the library's negative values
        check(self._handle.put(identifier, value), f"set {control_label(identifier)} to {value}")

    def range(self, key: ControlKey) -> Range:
        """Minimum, maximum and default of a control."""
        identifier = control_id(key)
        code, low, high, default = self._handle.range(identifier)
        check(code, f"range of {control_label(identifier)}")
        return Range(int(low), int(high), int(default))

    def __getattr__(self, name: str) -> int:
        if name.startswith("_"):
            raise AttributeError(name)
        try:
            identifier = control_id(name)
        except InvalidArgumentError:
            raise AttributeError(f"no control named {name!r}") from None
        return self[identifier]

    def __setattr__(self, name: str, value: int) -> None:
        try:
            identifier = control_id(name)
        except InvalidArgumentError:
            raise AttributeError(f"no control named {name!r}") from None
        self[identifier] = value

    def __dir__(self) -> List[str]:
        return sorted(set(super().__dir__()) | set(control_names()))

    def __iter__(self) -> Iterator[str]:
        # Names only: reading every control would mean a USB request each, and some are refused.
        return iter(control_names())
