# The alarm page and the version and self-test page.
target_sources(KelbenchCore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/drivefamily.h
    ${CMAKE_CURRENT_LIST_DIR}/drivefamily.cpp
    ${CMAKE_CURRENT_LIST_DIR}/alarminfowidget.h
    ${CMAKE_CURRENT_LIST_DIR}/alarminfowidget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/alarminfowidget.ui
    ${CMAKE_CURRENT_LIST_DIR}/versioninfowidget.h
    ${CMAKE_CURRENT_LIST_DIR}/versioninfowidget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/versioninfowidget.ui)
