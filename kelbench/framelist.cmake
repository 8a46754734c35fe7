# The program's frame list, a small library that the program and its tests link.
add_library(KelbenchFrameList STATIC
    ${CMAKE_CURRENT_LIST_DIR}/modbusdatalist.h
    ${CMAKE_CURRENT_LIST_DIR}/modbusdatalist.cpp)
target_include_directories(KelbenchFrameList PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(KelbenchFrameList PUBLIC Wirelog Fieldlink Global)
