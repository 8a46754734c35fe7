#ifndef PARAMETERMANAGER_H
#define PARAMETERMANAGER_H

#include "configindex.h"
#include "tunebook_export.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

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
    // Chooses and loads the file for the version; false when no file fits
    // or the one that fits does not load.
    bool selectConfigFor(const QString &hardwareVersion);
    void forgetMotorValues();

    // Copying goes only to a motor that the shown file serves; a motor of
    // unknown version is asked for it first.
    void askVersionOf(int nAddr);
    void parseCopyTargetReply(const QByteArray &datas);
    void onVersionWaitEnded();
    void endVersionWait();
    void copyIfSameLayout(int nAddr);

    void sendRead(const AbstractTunebook *parameter);
    void sendWrite(int nAddr, const AbstractTunebook *parameter, int raw);
    void sendCommand(int nRegister, int value);
    bool parseReadReply(const QByteArray &datas, const QMap<int, AbstractTunebook *> &parameters);
    bool parseSingleWriteReply(const QByteArray &datas);
    bool parseMultipleWriteReply(const QByteArray &datas);
    // Applies one backup entry. An entry whose value does not fit its
    // parameter is named in unfit; other entries that do not apply are
    // skipped silently.
    void restoreEntry(const QJsonObject &entry, QStringList *unfit);

    // Each shows "提示" with its text and returns false when the action must stop.
    bool requireMotor();
    bool requireLayout();
    // Every one of these parameters holds a value read from the selected motor.
    bool requireReadValues(const QList<AbstractTunebook *> &needed);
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
    // Why the loaded layout does not describe the selected motor; empty
    // while it does (or no motor is selected).
    QString m_layoutProblem;
    // The motor that a copy waits to know the version of, 0 for none.
    int m_copyTarget = 0;
    QTimer m_versionWait;
};

#endif // PARAMETERMANAGER_H
