# Cross-build for 64-bit Arm Linux on a Debian x86_64 machine with Debian's cross compilers and the
# :arm64 multi-arch packages, which scripts/install-deps-arm64.sh installs. `make arm64` uses it:
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DOSTREL_AARCH64_OVERLAY=$(bash scripts/install-deps-arm64.sh | tail -1)
#
# OSTREL_AARCH64_OVERLAY names the folder of the arm64 packages apt cannot install beside the amd64
# ones (umockdev's); without it the library and the tool build, the virtual camera and its tests do not.
# Programs built here run under qemu-user, directly once binfmt_misc knows arm64 programs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Debian's multi-arch layout: headers are shared, libraries and CMake packages live in
# /usr/lib/aarch64-linux-gnu, which this makes the search path instead of the host's.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64-static)

# The toolchain file is read again for every try_compile, where only the environment carries it over.
if(OSTREL_AARCH64_OVERLAY)
  set(ENV{OSTREL_AARCH64_OVERLAY} "${OSTREL_AARCH64_OVERLAY}")
elseif(DEFINED ENV{OSTREL_AARCH64_OVERLAY})
  set(OSTREL_AARCH64_OVERLAY "$ENV{OSTREL_AARCH64_OVERLAY}")
endif()

# pkg-config sees only arm64 .pc files: the multi-arch ones, the overlay's, the shared data ones.
set(_ostrel_pc_dirs /usr/lib/aarch64-linux-gnu/pkgconfig /usr/share/pkgconfig)
if(OSTREL_AARCH64_OVERLAY)
  list(PREPEND _ostrel_pc_dirs ${OSTREL_AARCH64_OVERLAY}/usr/lib/aarch64-linux-gnu/pkgconfig)
endif()
list(JOIN _ostrel_pc_dirs ":" _ostrel_pc_dirs)
set(ENV{PKG_CONFIG_LIBDIR} "${_ostrel_pc_dirs}")
unset(ENV{PKG_CONFIG_PATH})
