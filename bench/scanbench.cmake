# Scans and the polling of silent drives through the master and the serial
# device over a pseudo-terminal: what the watch for late replies costs.
if(TARGET SimDrive)
    add_executable(scanbench ${CMAKE_CURRENT_LIST_DIR}/scanbench.cpp)
    target_link_libraries(scanbench PRIVATE Fieldlink SimDrive Global Qt5::Core KbCompatPlatform)
endif()
