#ifndef DEBUGITEMINFO_H
#define DEBUGITEMINFO_H

#include <QString>

// One line of the frame-debugger table, as the page, the auto-send thread
// and the frame-table files pass it on.
struct DebugItemInfo
{
    bool IsSelected = false;
    QString ID; // kept in files only
    QString Datas; // hexadecimal byte text, bytes separated by blanks, no CRC
    QString Remarks;
    int TimeMS = 50; // interval, also the reply timeout of the line's frames
    // The table row the line was read from (0 is the first), so that a line
    // that cannot be sent is named as the user sees it; -1 when not read
    // from the table. Not kept in files.
    int row = -1;
};

#endif // DEBUGITEMINFO_H
