#ifndef PARAMETERMANAGER_H
#define PARAMETERMANAGER_H

#include "configindex.h"
#include "tunebook_export.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class AbstractTunebook;
class QJsonObject;
class QtProperty;
class QtTreePropertyBrowser;
class QtVariantPropertyManager;

// The parameter page's logic: loads the configuration file that fits the
// selected motor into the property browser, builds every request of the
// page (read, write, save, recover, copy), matches replies to parameters,
// filters the rows and writes and restores backup files. Requests leave as
// ADUs without CRC through ReadySend; replies come in through parseReply.
class TUNEBOOK_EXPORT ParameterManager : public QObject
{
    Q_OBJECT
public:
    explicit ParameterManager(QObject *parent = nullptr);
    ~ParameterManager() override;

    // Takes the page's browser, makes the row managers, loads the index
    // "./ConfigIndex.json" and its default configuration file.
    void bindUI(QtTreePropertyBrowser *browser);
    // One received frame (the parsed copy with the start register); true
    // when it is a read or write reply of the selected motor.
    bool parseReply(const QByteArray &datas);

    int motorAddr() const { return m_motorAddr; }
    QString loadedFile() const { return m_loadedFile; }
    QString hardwareVersion() const { return m_hardwareVersion; }

signals:
    void ReadySend(QByteArray datas, int nTimeoutMS);

public slots:
    void setMotorAddr(int nAddr);
    void getParameters();
    void getAutoParameters();
    void setParameters();
    void searchParameters(QString strCondition);
    void saveParameters(int nType);
    bool saveParametersToFile(QString fileName);
    void recoverParameters(int nType);
    bool recoverParametersFromFile(QString fileName);
    void copyParametersTo(int nAddr);

private:
    bool loadConfigFile(const QString &path);
    void clearLayout();
    void addGroups(const QJsonArray &groups);
    void addParameters(const QJsonArray &parameters);
    // Chooses and loads the file for the version; false when no file fits.
    bool selectConfigFor(const QString &hardwareVersion);
    void forgetMotorValues();

    void sendRead(const AbstractTunebook *parameter);
    void sendWrite(int nAddr, const AbstractTunebook *parameter, int raw);
    void sendCommand(int nRegister, int value);
    bool parseReadReply(const QByteArray &datas, const QMap<int, AbstractTunebook *> &parameters);
    bool parseSingleWriteReply(const QByteArray &datas);
    bool parseMultipleWriteReply(const QByteArray &datas);
    // Applies one backup entry; false when it is skipped.
    bool restoreEntry(const QJsonObject &entry);

    // Each shows "提示" with its text and returns false when the action must stop.
    bool requireMotor();
    bool requireLayout();
    bool requireReadValues();
    void inform(const QString &text);

    int m_motorAddr = 0;
    QtTreePropertyBrowser *m_browser = nullptr;
    QtVariantPropertyManager *m_readOnlyManager = nullptr;
    QtVariantPropertyManager *m_editableManager = nullptr;
    QMap<QString, QtProperty *> m_groups;
    QList<QtProperty *> m_groupRows;
    QMap<int, AbstractTunebook *> m_readOnlyParameters;
    QMap<int, AbstractTunebook *> m_writableParameters;
    QList<AbstractTunebook *> m_parameters; // every one made, duplicates included
    ConfigIndex m_index;
    QString m_loadedFile;
    QString m_hardwareVersion;
    // Values this manager sent with function 16 to the selected motor, by
    // register; the reply carries no value, so it confirms these.
    QMap<int, int> m_sentValues;
    // The loaded layout does not describe the selected motor.
    bool m_layoutStale = false;
};

#endif // PARAMETERMANAGER_H
