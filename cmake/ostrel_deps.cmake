# System libraries, found through pkg-config as imported targets.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(LIBUVC REQUIRED IMPORTED_TARGET libuvc)
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libswscale libavutil)
pkg_check_modules(UMOCKDEV IMPORTED_TARGET umockdev-1.0)
find_package(Threads REQUIRED)

# The library streams through our own build of libuvc: the system's cannot start H.264, H.265 or NV12.
include(bundled_libuvc)
