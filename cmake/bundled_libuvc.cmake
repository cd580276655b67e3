# ostrel::uvc — our static build of libuvc (scripts/build-libuvc.sh), which knows the H.264, H.265 and
# NV12 streams that the system's libuvc cannot start. The build is cached outside the tree, so after the
# first configure on a machine this costs a few milliseconds.
#
# Link ostrel::uvc instead of the system's libuvc, never both: the two define the same symbols.
include_guard(GLOBAL)

set(_ostrel_uvc_script ${CMAKE_CURRENT_LIST_DIR}/../scripts/build-libuvc.sh)
set(_ostrel_uvc_patch ${CMAKE_CURRENT_LIST_DIR}/../third_party/libuvc/ostrel-formats.patch)

# Built for this project's target with its C compiler; a cross build hands its toolchain file over.
set(_ostrel_uvc_args)
if(CMAKE_TOOLCHAIN_FILE)
  set(_ostrel_uvc_args --toolchain ${CMAKE_TOOLCHAIN_FILE})
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env CC=${CMAKE_C_COMPILER} bash ${_ostrel_uvc_script} ${_ostrel_uvc_args}
  OUTPUT_VARIABLE _ostrel_uvc_out
  RESULT_VARIABLE _ostrel_uvc_rc)
if(NOT _ostrel_uvc_rc EQUAL 0)
  message(FATAL_ERROR "Building the bundled libuvc failed (scripts/build-libuvc.sh exited with "
    "${_ostrel_uvc_rc}); its messages are above. Re-run the script by hand to retry.")
endif()
string(STRIP "${_ostrel_uvc_out}" _ostrel_uvc_out)
string(REGEX REPLACE "^.*\n" "" OSTREL_UVC_PREFIX "${_ostrel_uvc_out}")
if(NOT EXISTS ${OSTREL_UVC_PREFIX}/lib/libuvc.a OR NOT EXISTS ${OSTREL_UVC_PREFIX}/include/libuvc/libuvc.h)
  message(FATAL_ERROR "scripts/build-libuvc.sh named '${OSTREL_UVC_PREFIX}', which holds no libuvc build")
endif()
set(OSTREL_UVC_PREFIX ${OSTREL_UVC_PREFIX} CACHE INTERNAL "Install prefix of the bundled libuvc")

# A changed patch or recipe gives a new cache folder; re-running configure picks it up.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_ostrel_uvc_script} ${_ostrel_uvc_patch})

if(NOT TARGET PkgConfig::LIBUSB)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET GLOBAL libusb-1.0)
endif()
find_package(Threads REQUIRED)

add_library(ostrel::uvc STATIC IMPORTED GLOBAL)
set_target_properties(ostrel::uvc PROPERTIES
  IMPORTED_LOCATION ${OSTREL_UVC_PREFIX}/lib/libuvc.a
  IMPORTED_LINK_INTERFACE_LANGUAGES C
  # Searched before /usr/include, so <libuvc/libuvc.h> is this build's header.
  INTERFACE_INCLUDE_DIRECTORIES ${OSTREL_UVC_PREFIX}/include
  INTERFACE_LINK_LIBRARIES "PkgConfig::LIBUSB;Threads::Threads")
