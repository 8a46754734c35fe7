# exec() latency of a register read through an operation, the master, the
# send thread and a simulated drive on a line paced at the bus speed.
if(TARGET SimDrive AND TARGET SimModbusDevice)
    add_executable(operationbench ${CMAKE_CURRENT_LIST_DIR}/operationbench.cpp)
    target_link_libraries(operationbench PRIVATE Fieldlink SimModbusDevice SimDrive Global Qt5::Core)
endif()
