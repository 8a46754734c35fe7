# Adapters without hardware: a D2XX back end that tests select at run time.
# It stays out of the shipped library and uses the D2XX calls exported by it.
if(TARGET Fieldlink)
    add_library(KbD2xxFake STATIC
        ${CMAKE_CURRENT_LIST_DIR}/d2xxfake.h
        ${CMAKE_CURRENT_LIST_DIR}/d2xxfake.cpp)
    target_include_directories(KbD2xxFake PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(KbD2xxFake PUBLIC Fieldlink Qt5::Core)
endif()
