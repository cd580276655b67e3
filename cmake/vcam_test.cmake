# ostrel_vcam_test(<target> [TEST_PREFIX <prefix>]): registers a GoogleTest executable's tests with
# CTest, each run in a process of its own under umockdev's preload library, so the virtual cameras of
# vcam/usb/testbed.h can attach in-process. Under OSTREL_SANITIZE (OSTREL_TSAN) the ASan (TSan)
# runtime must come first in the initial library list. Further arguments go to gtest_discover_tests.
include(GoogleTest)

set(OSTREL_VCAM_PRELOAD "libumockdev-preload.so.0")
if(OSTREL_SANITIZE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE _ostrel_libasan OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(OSTREL_VCAM_PRELOAD "${_ostrel_libasan} ${OSTREL_VCAM_PRELOAD}")
elseif(OSTREL_TSAN)
  # The sanitizer's interceptors (ioctl, open) must see the calls before umockdev passes them on.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libtsan.so
                  OUTPUT_VARIABLE _ostrel_libtsan OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(OSTREL_VCAM_PRELOAD "${_ostrel_libtsan} ${OSTREL_VCAM_PRELOAD}")
endif()

function(ostrel_vcam_test target)
  gtest_discover_tests(${target} ${ARGN}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES
      ENVIRONMENT "LD_PRELOAD=${OSTREL_VCAM_PRELOAD}"
      TIMEOUT 120
      LABELS vcam)
endfunction()
