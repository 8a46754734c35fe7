# The simulated drive: bus model, pseudo-terminal and Modbus TCP front ends
# and the standalone `simdrive` program.
add_library(SimDrive STATIC
    ${CMAKE_CURRENT_LIST_DIR}/simdrive.h
    ${CMAKE_CURRENT_LIST_DIR}/simdrive.cpp
    ${CMAKE_CURRENT_LIST_DIR}/simbus.h
    ${CMAKE_CURRENT_LIST_DIR}/simbus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/simfunctions.h
    ${CMAKE_CURRENT_LIST_DIR}/simfunctions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/simvendorfunctions.h
    ${CMAKE_CURRENT_LIST_DIR}/simvendorfunctions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/simmotion.h
    ${CMAKE_CURRENT_LIST_DIR}/simmotion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/simalarmfunctions.h
    ${CMAKE_CURRENT_LIST_DIR}/simalarmfunctions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/simaddressing.h
    ${CMAKE_CURRENT_LIST_DIR}/simaddressing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pumpthread.h
    ${CMAKE_CURRENT_LIST_DIR}/pumpthread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mbpollrun.h
    ${CMAKE_CURRENT_LIST_DIR}/simptyserver.h
    ${CMAKE_CURRENT_LIST_DIR}/simptyserver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/simtcpserver.h
    ${CMAKE_CURRENT_LIST_DIR}/simtcpserver.cpp)
target_include_directories(SimDrive PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(SimDrive PUBLIC Qt5::Core Global PRIVATE Threads::Threads)

add_executable(simdrive ${CMAKE_CURRENT_LIST_DIR}/simdrive_main.cpp)
target_link_libraries(simdrive PRIVATE SimDrive Qt5::Core)
