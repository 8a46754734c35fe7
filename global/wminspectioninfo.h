#ifndef WMINSPECTIONINFO_H
#define WMINSPECTIONINFO_H

#include "database.h"
#include "global_export.h"

#include <QString>
#include <QVector>

// Collects the whole-machine inspection results of the bus addresses 1..76
// and writes them to the database. Setters and writes refuse other addresses.
class GLOBAL_EXPORT WMInspectionInfo
{
public:
    static WMInspectionInfo &getInstance();

    int getInfoCount() const;
    void initStruct();

    bool setSN(int addr, int sn);
    bool setProductModel(int addr, const QString &text);
    bool setInspectorName(int addr, const QString &text);
    bool setParmIdentificationSummary(int addr, const QString &text);
    bool setAgingSummary(int addr, const QString &text);
    bool setSpeedTestSummary(int addr, const QString &text);
    bool setPosAccuracySummary(int addr, const QString &text);
    bool setDIDO(int addr, const QString &text);
    bool setAppearanceResult(int addr, int result);
    bool setParmIdentificationValue(int addr, const QString &text);
    bool setAgingValue(int addr, const QString &text);
    bool setSpeedAccuracyValue(int addr, const QString &text);
    bool setPosAccuracyValue(int addr, const QString &text);

    // Writes every entry with a serial number, inserting new ones and updating
    // known ones; true when every write succeeded.
    bool FetchAllInfoToDB();
    // Writes the entry of one address; false when it has no serial number or
    // the write fails.
    bool FetchInfoToDBOneAddr(int addr);

protected:
    WMInspectionInfo();

private:
    static constexpr int kInfoCount = 76;

    Database::MotorWMInfo *entry(int addr);
    bool writeEntry(const Database::MotorWMInfo &info);

    // Entry k belongs to bus address k + 1; their CreateDate is not used.
    QVector<Database::MotorWMInfo> m_infos;
    Database::MotorWMInfo m_workInfo;
};

#endif // WMINSPECTIONINFO_H
