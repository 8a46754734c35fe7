#include "wminspectioninfo.h"

#include "database_p.h"
#include "runlog.h"

using Database::MotorWMInfo;

namespace {

// Stores a value in one member of an entry; false for an address outside the
// table.
template<typename T> bool setMember(MotorWMInfo *info, T MotorWMInfo::*member, const T &value)
{
    if (!info)
        return false;
    info->*member = value;
    return true;
}

} // namespace

WMInspectionInfo &WMInspectionInfo::getInstance()
{
    static WMInspectionInfo instance;
    return instance;
}

WMInspectionInfo::WMInspectionInfo() : m_infos(kInfoCount)
{
    initStruct();
}

int WMInspectionInfo::getInfoCount() const
{
    return kInfoCount;
}

void WMInspectionInfo::initStruct()
{
    MotorWMInfo blank;
    blank.SN = 0;
    blank.DIDO = QStringLiteral("合格") + QLatin1Char('-');
    blank.AppearanceResult = -1;
    m_infos.fill(blank);
}

MotorWMInfo *WMInspectionInfo::entry(int addr)
{
    return addr >= 1 && addr <= kInfoCount ? &m_infos[addr - 1] : nullptr;
}

bool WMInspectionInfo::setSN(int addr, int sn)
{
    return setMember(entry(addr), &MotorWMInfo::SN, sn);
}

bool WMInspectionInfo::setProductModel(int addr, const QString &text)
{
    return setMember(entry(addr), &MotorWMInfo::ProductModel, text);
}

bool WMInspectionInfo::setInspectorName(int addr, const QString &text)
{
    return setMember(entry(addr), &MotorWMInfo::Name, text);
}

bool WMInspectionInfo::setParmIdentificationSummary(int addr, const QString &text)
{
    return setMember(entry(addr), &MotorWMInfo::ParmIdentificationSummary, text);
}

bool WMInspectionInfo::setAgingSummary(int addr, const QString &text)
{
    return setMember(entry(addr), &MotorWMInfo::AgingSummary, text);
}

bool WMInspectionInfo::setSpeedTestSummary(int addr, const QString &text)
{
    return setMember(entry(addr), &MotorWMInfo::SpeedTestSummary, text);
}

bool WMInspectionInfo::setPosAccuracySummary(int addr, const QString &text)
{
    return setMember(entry(addr), &MotorWMInfo::PosAccuracySummary, text);
}

bool WMInspectionInfo::setDIDO(int addr, const QString &text)
{
    return setMember(entry(addr), &MotorWMInfo::DIDO, text);
}

bool WMInspectionInfo::setAppearanceResult(int addr, int result)
{
    return setMember(entry(addr), &MotorWMInfo::AppearanceResult, result);
}

bool WMInspectionInfo::setParmIdentificationValue(int addr, const QString &text)
{
    return setMember(entry(addr), &MotorWMInfo::ParmIdentification, text);
}

bool WMInspectionInfo::setAgingValue(int addr, const QString &text)
{
    return setMember(entry(addr), &MotorWMInfo::Aging, text);
}

bool WMInspectionInfo::setSpeedAccuracyValue(int addr, const QString &text)
{
    return setMember(entry(addr), &MotorWMInfo::SpeedAccuracy, text);
}

bool WMInspectionInfo::setPosAccuracyValue(int addr, const QString &text)
{
    return setMember(entry(addr), &MotorWMInfo::PosAccuracy, text);
}

bool WMInspectionInfo::writeEntry(const MotorWMInfo &info)
{
    // The working record is replaced as a whole for each write.
    m_workInfo = info;
    // Unless the row is known to be there or not, an insert could add a second
    // row for the SN and an update could change nothing: neither is made.
    const std::optional<bool> exists = Database::inspectionRecordExists(m_workInfo.SN);
    if (!exists) {
        writeError(QStringLiteral("WMInspectionInfo"),
                   QStringLiteral("SN %1 not written: its record cannot be looked up")
                           .arg(m_workInfo.SN));
        return false;
    }
    return m_workInfo.SaveSingleInfoToDB(!*exists);
}

bool WMInspectionInfo::FetchAllInfoToDB()
{
    // Every entry is tried even after a failure, so one bad entry does not
    // keep the others out of the database.
    bool allSaved = true;
    for (const MotorWMInfo &info : qAsConst(m_infos)) {
        if (info.SN != 0 && !writeEntry(info))
            allSaved = false;
    }
    return allSaved;
}

bool WMInspectionInfo::FetchInfoToDBOneAddr(int addr)
{
    const MotorWMInfo *info = entry(addr);
    return info && info->SN != 0 && writeEntry(*info);
}
