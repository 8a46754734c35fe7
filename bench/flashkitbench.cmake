# A firmware image sent through the update thread, the master and the
# serial device over a pseudo-terminal to the simulated loader, the line
# paced at the bus speed.
if(TARGET UpdateRig)
    add_executable(flashkitbench ${CMAKE_CURRENT_LIST_DIR}/flashkitbench.cpp)
    target_link_libraries(flashkitbench PRIVATE UpdateRig Qt5::Core)
endif()
