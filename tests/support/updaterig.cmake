# An update thread wired to a master over the simulated drive's loader, for
# the firmware-update tests and benchmark.
if(TARGET Flashkit)
    add_library(UpdateRig INTERFACE)
    target_sources(UpdateRig INTERFACE ${CMAKE_CURRENT_LIST_DIR}/updaterig.h)
    target_include_directories(UpdateRig INTERFACE ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(UpdateRig INTERFACE Flashkit Fieldlink SimModbusDevice SimDrive)
endif()
