# Register reads back to back through the master and the serial device over a
# pseudo-terminal, with the simulated line paced at the bus speed.
if(TARGET SimDrive)
    add_executable(modbusbench ${CMAKE_CURRENT_LIST_DIR}/modbusbench.cpp)
    target_link_libraries(modbusbench PRIVATE Fieldlink SimDrive Global Qt5::Core KbCompatPlatform)
endif()
