# The alarm page and the version and self-test page.
kb_add_test(tst_alarminfowidget LABEL kelbench
    SOURCES tst_alarminfowidget.cpp infopagetesting.h
    LIBS KelbenchCore KbTestSupport)
kb_add_test(tst_versioninfowidget LABEL kelbench
    SOURCES tst_versioninfowidget.cpp infopagetesting.h
    LIBS KelbenchCore KbTestSupport)
kb_add_test(tst_infopagesbus LABEL kelbench
    SOURCES tst_infopagesbus.cpp infopagetesting.h
    LIBS KelbenchCore KbTestSupport SimModbusDevice SimDrive)
