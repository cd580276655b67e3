"""The package's PEP 517 build backend: compiles the extension with the C compiler and packs the wheel.

It needs only the interpreter's headers and a C compiler, so ``pip install python/`` works offline.
Where the library comes from, in this order:

- header: ``OSTREL_INCLUDE_DIR``, the source tree's ``include/``, the copy in an sdist, then
  ``pkg-config ostrel``;
- library to link against: ``OSTREL_LIBRARY_DIR``, ``pkg-config ostrel``, the source tree's
  ``build/lib``, then the linker's own directories.

At run time the extension finds libostrel.so.1 through the dynamic loader, as any program linked
against it does (standard directories, ``LD_LIBRARY_PATH``).
"""

from __future__ import annotations

import base64
import hashlib
import io
import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile
from pathlib import Path
from typing import Dict, List, Optional

HERE = Path(__file__).resolve().parent.parent  # python/ (or the root of an unpacked sdist)
TREE = HERE.parent  # the source tree's root when building from it

sys.path.insert(0, str(HERE))
import gen_constants  # noqa: E402

_PACKAGE_FILES = ["__init__.py", "_camera.py", "_controls.py", "_errors.py", "_watch.py", "_ostrel.pyi", "py.typed"]


class BuildError(Exception):
    pass


def _project() -> Dict[str, object]:
    text = (HERE / "pyproject.toml").read_text()
    try:
        import tomllib  # Python 3.11 and later
    except ImportError:  # pragma: no cover - older interpreters
        try:
            import tomli as tomllib  # type: ignore[no-redef]
        except ImportError as e:
            raise BuildError("reading pyproject.toml needs Python 3.11 or the tomli package") from e
    return tomllib.loads(text)["project"]


def _version() -> str:
    cmake = TREE / "CMakeLists.txt"
    if cmake.exists():
        match = re.search(r"project\(\s*ostrel\s+VERSION\s+([0-9.]+)", cmake.read_text())
        if match:
            return match.group(1)
    info = HERE / "PKG-INFO"
    if info.exists():
        match = re.search(r"^Version: (\S+)$", info.read_text(), re.M)
        if match:
            return match.group(1)
    raise BuildError("no version: neither the source tree's CMakeLists.txt nor an sdist's PKG-INFO is here")


def _pkg_config(variable: str) -> Optional[str]:
    if not shutil.which("pkg-config"):
        return None
    result = subprocess.run(["pkg-config", f"--variable={variable}", "ostrel"], capture_output=True, text=True)
    value = result.stdout.strip()
    return value if result.returncode == 0 and value else None


def _header_dir() -> Path:
    candidates = [os.environ.get("OSTREL_INCLUDE_DIR"), TREE / "include", HERE, _pkg_config("includedir")]
    for candidate in candidates:
        if candidate and (Path(candidate) / "ostrel.h").is_file():
            return Path(candidate)
    raise BuildError("ostrel.h not found: build from the source tree, install the library, or set OSTREL_INCLUDE_DIR")


def _library_dirs() -> List[str]:
    for candidate in (os.environ.get("OSTREL_LIBRARY_DIR"), _pkg_config("libdir"), str(TREE / "build" / "lib")):
        if candidate and (Path(candidate) / "libostrel.so").exists():
            return [candidate]
    return []


def _compile(build: Path) -> Path:
    header_dir = _header_dir()
    gen_constants.generate(header_dir / "ostrel.h", build / "ostrel" / "_constants.py", build / "gen" / "constants_check.h",
                           _version())
    python_include = sysconfig.get_paths()["include"]
    if not (Path(python_include) / "Python.h").is_file():
        raise BuildError(f"Python.h not found in {python_include}: install the interpreter's headers (python3-dev)")
    compiler = shlex.split(os.environ.get("CC") or sysconfig.get_config_var("CC") or "cc")
    output = build / "ostrel" / ("_ostrel" + sysconfig.get_config_var("EXT_SUFFIX"))
    command = compiler + [
        "-shared", "-fPIC", "-O2", "-std=c11", "-Wall", "-Wextra", "-fvisibility=hidden",
        f"-I{python_include}", f"-I{header_dir}", f"-I{build / 'gen'}",
        str(HERE / "ext" / "_ostrel.c"), "-o", str(output),
    ]
    command += [f"-L{d}" for d in _library_dirs()] + ["-lostrel", "-lpthread"]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        hint = ""
        if "-lostrel" in result.stderr:
            hint = "\nlibostrel.so not found: build or install the library first, or set OSTREL_LIBRARY_DIR"
        raise BuildError(f"compiling the extension failed:\n{' '.join(command)}\n{result.stderr}{hint}")
    return output


def _metadata(version: str) -> str:
    project = _project()
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {version}",
        f"Summary: {project.get('description', '')}",
    ]
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    lines += [f"Requires-Dist: {d}" for d in project.get("dependencies", [])]  # type: ignore[union-attr]
    readme = HERE / str(project.get("readme", "README.md"))
    if readme.is_file():
        lines += ["Description-Content-Type: text/markdown", "", readme.read_text()]
    return "\n".join(lines) + "\n"


def _wheel_tag() -> str:
    interpreter = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{interpreter}-{interpreter}-{platform}"


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


# -- PEP 517 hooks ---------------------------------------------------------------------------------


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    version = _version()
    tag = _wheel_tag()
    dist_info = f"ostrel-{version}.dist-info"
    with tempfile.TemporaryDirectory() as temp:
        build = Path(temp)
        extension = _compile(build)
        files: Dict[str, bytes] = {}
        for name in _PACKAGE_FILES:
            files[f"ostrel/{name}"] = (HERE / "ostrel" / name).read_bytes()
        files["ostrel/_constants.py"] = (build / "ostrel" / "_constants.py").read_bytes()
        files[f"ostrel/{extension.name}"] = extension.read_bytes()
        files[f"{dist_info}/METADATA"] = _metadata(version).encode()
        files[f"{dist_info}/WHEEL"] = (
            f"Wheel-Version: 1.0\nGenerator: ostrel_build\nRoot-Is-Purelib: false\nTag: {tag}\n"
        ).encode()
        files[f"{dist_info}/top_level.txt"] = b"ostrel\n"
        record = [_record_line(name, data) for name, data in files.items()] + [f"{dist_info}/RECORD,,"]
        files[f"{dist_info}/RECORD"] = ("\n".join(record) + "\n").encode()
        wheel_name = f"ostrel-{version}-{tag}.whl"
        with zipfile.ZipFile(Path(wheel_directory) / wheel_name, "w", zipfile.ZIP_DEFLATED) as wheel:
            for name, data in files.items():
                info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
                info.external_attr = (0o755 if name.endswith(".so") else 0o644) << 16
                wheel.writestr(info, data, zipfile.ZIP_DEFLATED)
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    version = _version()
    root = f"ostrel-{version}"
    name = f"{root}.tar.gz"
    members: Dict[str, bytes] = {"PKG-INFO": _metadata(version).encode()}
    for path in ["pyproject.toml", "README.md", "gen_constants.py", "build_backend/ostrel_build.py", "ext/_ostrel.c"]:
        if (HERE / path).is_file():
            members[path] = (HERE / path).read_bytes()
    for package_file in _PACKAGE_FILES:
        members[f"ostrel/{package_file}"] = (HERE / "ostrel" / package_file).read_bytes()
    # The header travels along, so the sdist builds without the source tree.
    members["ostrel.h"] = (_header_dir() / "ostrel.h").read_bytes()
    with tarfile.open(Path(sdist_directory) / name, "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for member, data in members.items():
            info = tarfile.TarInfo(f"{root}/{member}")
            info.size = len(data)
            info.mode = 0o644
            archive.addfile(info, io.BytesIO(data))
    return name
