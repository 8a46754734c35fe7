#ifndef SAVEJSON_H
#define SAVEJSON_H

#include "lockstep_export.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>

class SyncActionDataModel;

// The project file of a synchronous-motion strategy as the editor writes and
// reads it: the document is filled from the editor's tables and saved, or
// read from a file and spread over the tables.
class LOCKSTEP_EXPORT SaveJson : public QObject
{
    Q_OBJECT
public:
    explicit SaveJson(QObject *parent = nullptr);

    void writeMotorList(const SyncActionDataModel *stepModel);
    void writePrepareOperations(const SyncActionDataModel *prepareModel);
    void writeSyncSteps(const SyncActionDataModel *stepModel);
    bool hasAllSections() const;
    // Asks for a file and writes the document there; true when it was
    // written. A cancelled dialog writes nothing; a failed write keeps the
    // old file and says so.
    bool saveStrategyFile();
    // Asks for a file and reads it into the document; true when a project
    // (a JSON object with at least one of its sections) was read. Cancel
    // keeps the document; a file that can't be read or holds no project
    // keeps it too and says so.
    bool openStrategyFile();

    void fillModel(bool bStepTable, SyncActionDataModel *model) const;
    void loadMotorList(SyncActionDataModel *model) const;
    void loadPrepareOperations(SyncActionDataModel *model) const;
    void loadSyncSteps(SyncActionDataModel *model) const;
    void fillCellsFromArray(const QJsonArray &array, SyncActionDataModel *model) const;
    // Valid addresses that "MotorList" gives to more than one motor, in file
    // order.
    QList<int> repeatedMotorAddresses() const;

    QJsonObject document() const { return m_document; }
    void setDocument(const QJsonObject &document) { m_document = document; }

private:
    QJsonArray cellsWithAddresses(const SyncActionDataModel *model) const;
    QList<int> motorListAddresses() const;
    bool writeFile(const QString &fileName, QString *error) const;
    bool readFile(const QString &fileName);

    QJsonObject m_document;
};

#endif // SAVEJSON_H
