/*
 * Picks the file class for a frame-table file by its suffix and keeps line intervals read from
 * files within bounds.
 */
#include "debugconfigfile.h"

#include "debugconfigfile_excel.h"
#include "debugconfigfile_json.h"

#include <QFileInfo>

int DebugConfigFile::clampedTime(double ms)
{
    // Fractions are cut off: 12.7 gives 12, -5 gives 0 and 250000 gives 100000.
    return int(qBound(0.0, ms, double(MaxTimeMS)));
}

DebugConfigFile *createDebugConfigFile(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("json"))
        return new DebugConfigFile_json(fileName);
    if (suffix == QLatin1String("xls"))
        return new DebugConfigFile_excel(fileName, DebugConfigFile_excel::XlsFormat);
    if (suffix == QLatin1String("xlsx"))
        return new DebugConfigFile_excel(fileName, DebugConfigFile_excel::XlsxFormat);
    return nullptr;
}
