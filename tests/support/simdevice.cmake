# The in-process bus device over the simulated drives, handed to the master.
add_library(SimModbusDevice STATIC
    ${CMAKE_CURRENT_LIST_DIR}/simmodbusdevice.h
    ${CMAKE_CURRENT_LIST_DIR}/simmodbusdevice.cpp)
target_include_directories(SimModbusDevice PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(SimModbusDevice PUBLIC Fieldlink SimDrive)
