# The filter's control interfaces (IOstrel and the camera-control interfaces over FilterControls),
# linked into ostrel.ax and into the tests that drive them.
if(TARGET ostrel_win_capture)
    add_library(ostrel_filter_controls STATIC
        ${CMAKE_CURRENT_LIST_DIR}/filter_controls.cpp
        ${CMAKE_CURRENT_LIST_DIR}/capture_target.cpp
        ${CMAKE_CURRENT_LIST_DIR}/control_interfaces.cpp)
    target_include_directories(ostrel_filter_controls PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
    target_link_libraries(ostrel_filter_controls PUBLIC ostrel_win_capture ostrel_win_base strmiids uuid ole32)
endif()
