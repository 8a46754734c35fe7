# Pseudo-terminal pair for tests that drive a serial port.
add_library(KbPty STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ptypair.h
    ${CMAKE_CURRENT_LIST_DIR}/ptypair.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ptyline.cpp)
target_include_directories(KbPty PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(KbPty PUBLIC Qt5::Core)
