# The drive's loader: the bootloader codes of both loader layers, the image
# it stores and the layer switches. Checks images with zlib's CRC-32, which
# stays independent of the program's own.
find_package(ZLIB REQUIRED)
target_sources(SimDrive PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/simloader.h
    ${CMAKE_CURRENT_LIST_DIR}/simloader.cpp)
target_link_libraries(SimDrive PRIVATE ZLIB::ZLIB)
