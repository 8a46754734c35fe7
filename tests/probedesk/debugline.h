#ifndef DEBUGLINE_H
#define DEBUGLINE_H

#include "debugiteminfo.h"

// A debugger line for a test, with an empty ID.
inline DebugItemInfo debugLine(const QString &datas, int timeMs = 50, bool selected = false,
                               const QString &remarks = QString())
{
    DebugItemInfo line;
    line.IsSelected = selected;
    line.Datas = datas;
    line.TimeMS = timeMs;
    line.Remarks = remarks;
    return line;
}

#endif // DEBUGLINE_H
