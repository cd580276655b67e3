# The control pages and small dialogs of the TWAIN source, as a library the data source links; their
# templates (pages.rc, which includes small_dialogs.rc) go into the module's own .rc.
add_library(ostrel_twain_pages STATIC
    ${CMAKE_CURRENT_LIST_DIR}/page_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/small_dialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/base_page.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/focus_pages.cpp)
target_include_directories(ostrel_twain_pages PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(ostrel_twain_pages PUBLIC ostrel_win_common ostrel_win_base comctl32 gdi32 user32)
