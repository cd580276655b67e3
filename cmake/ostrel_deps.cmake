# System libraries, found through pkg-config as imported targets.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
# The system's libuvc is only a fallback for a test (the library links our own build below); a cross
# build has none, since Debian cannot install its arm64 package beside the amd64 one.
pkg_check_modules(LIBUVC IMPORTED_TARGET libuvc)
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libswscale libavutil)
if(OSTREL_TURBOJPEG)
  pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
else()
  pkg_check_modules(TURBOJPEG IMPORTED_TARGET libturbojpeg)  # the benchmark's MJPEG floor, when present
endif()
pkg_check_modules(UMOCKDEV IMPORTED_TARGET umockdev-1.0)
find_package(Threads REQUIRED)

# The library streams through our own build of libuvc: the system's cannot start H.264, H.265 or NV12.
include(bundled_libuvc)

# A cross build's umockdev is unpacked outside the system's library path (scripts/install-deps-arm64.sh):
# the tests run with it on the loader's path. The bare preload name then resolves to the target's copy
# for the target's programs and to the host's for the host's scripts between them.
if(CMAKE_CROSSCOMPILING AND UMOCKDEV_FOUND AND NOT UMOCKDEV_LIBDIR MATCHES "^/usr/lib")
  file(WRITE ${PROJECT_BINARY_DIR}/cross_test_env.cmake
    "set(_path \"${UMOCKDEV_LIBDIR}\")\n"
    "if(NOT \"\$ENV{LD_LIBRARY_PATH}\" STREQUAL \"\")\n"
    "  string(APPEND _path \":\$ENV{LD_LIBRARY_PATH}\")\n"
    "endif()\n"
    "set(ENV{LD_LIBRARY_PATH} \"\${_path}\")\n")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
    ${PROJECT_BINARY_DIR}/cross_test_env.cmake)
endif()
