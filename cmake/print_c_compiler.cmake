# cmake -DCMAKE_TOOLCHAIN_FILE=FILE -P print_c_compiler.cmake: prints the C compiler a toolchain file
# names (scripts/build-libuvc.sh keys its cache by it).
include(${CMAKE_TOOLCHAIN_FILE})
message("${CMAKE_C_COMPILER}")
