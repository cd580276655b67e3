"""The package without a camera: control names as the tool knows them, errors, the loaded library."""

from __future__ import annotations

import os
import re
import subprocess

import pytest

import ostrel


def tool_control_names() -> set:
    # The tool lists its names in the help of get, set and range, wrapped over several lines.
    tool = os.environ.get("OSTREL_TOOL")
    if not tool:
        pytest.skip("OSTREL_TOOL (the ostrel tool) is not given")
    text = subprocess.run([tool, "get", "--help"], capture_output=True, text=True, check=True).stdout
    block = re.search(r"^names:\n((?: .*\n)+)", text, re.M)
    assert block, f"no names in:\n{text}"
    return set(block.group(1).split())


def test_control_names_are_the_tools():
    assert set(ostrel.control_names()) == tool_control_names()


@pytest.mark.parametrize(
    "key, identifier",
    [
        ("brightness", 26),
        ("BRIGHTNESS", 26),
        ("ostrel_brightness", 26),
        ("wbgain_red", 28),
        ("width", 0x40000000),
        ("width+1", 0x40000001),
        ("fourcc+0x2", 0x02000002),
        ("height+255", 0x800000FF),
        ("17", 17),
        ("0x11", 17),
        (17, 17),
        (0xFFFFFFFF, 0xFFFFFFFF),
    ],
)
def test_control_id(key, identifier):
    assert ostrel.control_id(key) == identifier


@pytest.mark.parametrize("key", ["exposure", "hflip+1", "width+256", "width+", "-1", -1, 1 << 32, ""])
def test_control_id_refused(key):
    with pytest.raises(ostrel.InvalidArgumentError) as caught:
        ostrel.control_id(key)
    assert caught.value.code == ostrel.RESULTS["E_INVALIDARG"]


@pytest.mark.parametrize(
    "identifier, label",
    [(26, "brightness (26)"), (0x40000001, "width+1 (0x40000001)"), (99, "99"), (0x05000000, "0x05000000")],
)
def test_control_label(identifier, label):
    assert ostrel.control_label(identifier) == label


@pytest.mark.parametrize(
    "name, cls, builtin",
    [
        ("E_INVALIDARG", ostrel.InvalidArgumentError, ValueError),
        ("E_NOTIMPL", ostrel.NotSupportedError, None),
        ("E_UNEXPECTED", ostrel.WrongStateError, None),
        ("E_NOT_FOUND", ostrel.NotFoundError, LookupError),
        ("E_BUSY", ostrel.BusyError, None),
        ("E_ACCESSDENIED", ostrel.AccessDeniedError, PermissionError),
        ("E_PENDING", ostrel.TimeoutError, TimeoutError),
        ("RPC_E_TIMEOUT", ostrel.TimeoutError, TimeoutError),
        ("E_DISK_FULL", ostrel.DiskFullError, OSError),
        ("E_OUTOFMEMORY", ostrel.OutOfMemoryError, MemoryError),
        ("E_FAIL", ostrel.OstrelError, None),
    ],
)
def test_errors_by_result(name, cls, builtin):
    from ostrel._errors import error_for

    code = ostrel.RESULTS[name]
    error = error_for(code, "set brightness (26) to 5")
    assert type(error) is cls
    assert isinstance(error, ostrel.OstrelError)
    if builtin is not None:
        assert isinstance(error, builtin)
    assert (error.code, error.name) == (code, name)
    # A plain message first, the code after it.
    assert error.message.startswith("set brightness (26) to 5: ")
    assert str(error).endswith(f"({name} 0x{code & 0xFFFFFFFF:08x})")


def test_unknown_result_code_is_a_plain_error():
    from ostrel._errors import error_for

    error = error_for(-0x7FFFFFFF, "pull")
    assert type(error) is ostrel.OstrelError and error.name is None and "0x80000001" in str(error)


def test_loaded_library_is_the_one_built_with_the_package():
    # A stale libostrel.so.1 elsewhere on the loader's path would answer with another version.
    assert ostrel.library_version() == ostrel.__version__
