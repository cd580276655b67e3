#!/usr/bin/env bash
# The package installed as users install it, each time into a scratch place, then imported:
#   1. make install's layout: the extension finds its prefix's libostrel.so.1 through its run path;
#   2. pip install from the source tree into a virtual environment (Debian's NumPy through
#      --system-site-packages), offline, with ostrel.h and the library found by pkg-config.
#   usage: install_test.sh BUILD_DIR SOURCE_DIR PYTHON PACKAGE_DIR (relative to the prefix)
set -euo pipefail
build=$1 source=$2 python=$3 packages=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cd "$work"  # not where a build tree's package would be imported from

# Imports ostrel and says from where the package and the library came.
check() {  # check EXPECTED_PACKAGE_ROOT EXPECTED_LIBRARY_ROOT PYTHON
  "$3" - "$1" "$2" <<'PY'
import sys
import ostrel
package_root, library_root = sys.argv[1], sys.argv[2]
library = next(line.split()[-1] for line in open("/proc/self/maps") if "libostrel.so" in line)
print(f"ostrel {ostrel.__version__} from {ostrel.__file__}, library {ostrel.library_version()} from {library}")
assert ostrel.__file__.startswith(package_root), "the package is not the installed one"
assert library.startswith(library_root), "the library is not the installed one"
assert ostrel.library_version() == ostrel.__version__
assert "brightness" in ostrel.control_names()
PY
}

# The library's and the package's parts of make install, as `make install` runs them.
for part in lib python; do cmake -DCMAKE_INSTALL_PREFIX="$prefix" -P "$build/$part/cmake_install.cmake" >/dev/null; done
[ -f "$prefix/$packages/ostrel/_constants.py" ] || { echo "FAIL: no package in $prefix/$packages"; exit 1; }
(unset LD_LIBRARY_PATH; PYTHONPATH="$prefix/$packages" check "$prefix/$packages" "$prefix" "$python")

"$python" -m venv --system-site-packages --without-pip "$work/venv"
# Debian's pip, run by the environment's interpreter, installs into the environment.
PKG_CONFIG_PATH="$prefix/lib/pkgconfig:$prefix/lib/$(gcc -print-multiarch)/pkgconfig" \
  "$work/venv/bin/python" -m pip install --no-cache-dir --quiet --disable-pip-version-check "$source/python"
site=$("$work/venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["platlib"])')
(unset PYTHONPATH; LD_LIBRARY_PATH="$(dirname "$(find "$prefix" -name libostrel.so.1 | head -1)")" \
  check "$site" "$prefix" "$work/venv/bin/python")
echo "install checks passed"
