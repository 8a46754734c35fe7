# Helpers for headless widget tests: answering modal dialogs and popup menus.
add_library(KbTestSupport STATIC
    ${CMAKE_CURRENT_LIST_DIR}/modalanswerer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/modalanswerer.h)
target_include_directories(KbTestSupport PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(KbTestSupport PUBLIC Qt5::Widgets Qt5::Test)
