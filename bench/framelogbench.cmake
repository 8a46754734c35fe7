# Frame list under a steady frame stream with both tables at their row cap.
if(TARGET KelbenchFrameList)
    add_executable(framelogbench ${CMAKE_CURRENT_LIST_DIR}/framelogbench.cpp)
    target_link_libraries(framelogbench PRIVATE KelbenchFrameList Qt5::Widgets Threads::Threads)
endif()
