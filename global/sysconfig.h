#ifndef SYSCONFIG_H
#define SYSCONFIG_H

#include "global_export.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

// The process-wide configuration. Other parts read and write the settings as
// public members; loadConfig/saveConfig move them to and from the files.
class GLOBAL_EXPORT SysConfig
{
public:
    virtual ~SysConfig();
    virtual void loadConfig() = 0;
    virtual void saveConfig() = 0;

    // The one instance (a JsonConfig), created on first call.
    static SysConfig &getInstance();

    void setPath(const QString &folder);
    void setHardVersion(const QString &text);
    // Whether the version, after its leading ASCII letters, is a 63-family model.
    bool isMotorModel63(const QString &hardwareVersion) const;
    // True when every character is an ASCII letter (the empty text included).
    bool isEnglish(const QString &text) const;
    float getfVolValue(int index);

    // "DatabaseServer"
    QString strDBServerIP;
    int nDBServerPort = 0;
    QString strDBName;

    // "Program": tool paths and an erase option, loaded and saved only
    QString strJLinkPath;
    QString strProjPath;
    QString strProjPath2;
    QString strProjPath3;
    QString strBinPath;
    QString strEepromBinPath;
    QString strConfigPath;
    QString strEraseChip;

    // "CurrentUser"
    int nUserID = 0;
    QString strLoginName;
    QString strRealName;
    QString strPassword;
    bool bSavePwd = false;

    // "ModbusDev": the last bus connection, named as their keys
    QString type = QStringLiteral("Kelmarin: USB-485");
    QString devNo;
    QString port;
    QString baudRate = QStringLiteral("115200bps");
    QString dataBit = QStringLiteral("8");
    QString stopBit = QStringLiteral("1");
    QString parity = QStringLiteral("No verification");
    QString ip;
    int nIpport = 0;
    bool bAutoScan = true;
    int nStartAddr = 1;
    int nStopAddr = 10;

    // "WMCfg"
    QString strWMType;

    // Hardware version of the motor in use; not stored in a file.
    QString hardVersion;

    // Kept in memory with these defaults only: neither file holds them and
    // no operation here reads them.
    int nReserved1 = 10;
    int nReserved2 = 0;
    QString strReserved = QStringLiteral("V1.4.8.a2");

protected:
    SysConfig();
    Q_DISABLE_COPY(SysConfig)

    QString m_strPath;
    QStringList m_63MotorModels;
    QVector<float> m_fVolValues;
};

// SysConfig over Config.json (in the configuration folder) and
// 63MotorModel.json (in the current directory).
class GLOBAL_EXPORT JsonConfig : public SysConfig
{
public:
    JsonConfig();
    void loadConfig() override;
    void saveConfig() override;

private:
    QString configFilePath() const;
    void loadSections(const QJsonObject &root);
    void load63MotorModels();
    QJsonObject toJson() const;
};

#endif // SYSCONFIG_H
