#ifndef DEBUGCONFIGFILE_JSON_H
#define DEBUGCONFIGFILE_JSON_H

#include "debugconfigfile.h"

// The lines as a JSON array of objects with the members "Datas", "ID",
// "IsSelected", "Remarks" and "TimeMS".
class PROBEDESK_EXPORT DebugConfigFile_json : public DebugConfigFile
{
public:
    explicit DebugConfigFile_json(const QString &fileName) : DebugConfigFile(fileName) { }

    int load() override;
    int save() override;
};

#endif // DEBUGCONFIGFILE_JSON_H
