#include "savejson.h"

#include "filewriting.h"
#include "projectvalues.h"
#include "syncactiondatamodel.h"

#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QJsonDocument>
#include <QMessageBox>
#include <QVector>

namespace {

const QString kMotorList = QStringLiteral("MotorList");
const QString kPrepareOperations = QStringLiteral("PrepareOperations");
const QString kSyncSteps = QStringLiteral("SyncSteps");
const QString kMotorAddrs = QStringLiteral("MotorAddrs");

void showInformation(const QString &text)
{
    QMessageBox::information(nullptr, QStringLiteral("提示"), text, QMessageBox::Ok);
}

// "3,5,,x" -> 3, 5, 0: empty parts are dropped, a part that is no number counts as 0.
QList<int> addressesOf(const QJsonObject &entry)
{
    QList<int> addresses;
    const QStringList parts =
            entry.value(kMotorAddrs).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        addresses.append(part.toInt());
    return addresses;
}

} // namespace

SaveJson::SaveJson(QObject *parent) : QObject(parent) { }

void SaveJson::writeMotorList(const SyncActionDataModel *stepModel)
{
    QJsonArray motors;
    const QList<int> addresses = stepModel->motorAddrs();
    for (int address : addresses) {
        motors.append(
                QJsonObject{{QStringLiteral("Addr"), address},
                            {QStringLiteral("Name"), QStringLiteral("%1号电机").arg(address)}});
    }
    m_document.insert(kMotorList, motors);
    m_document.insert(QStringLiteral("Name"), QStringLiteral("电机同步组"));
}

void SaveJson::writePrepareOperations(const SyncActionDataModel *prepareModel)
{
    m_document.insert(kPrepareOperations, cellsWithAddresses(prepareModel));
}

void SaveJson::writeSyncSteps(const SyncActionDataModel *stepModel)
{
    m_document.insert(kSyncSteps, cellsWithAddresses(stepModel));
}

// Row by row, left to right; each cell names the motor of its column.
QJsonArray SaveJson::cellsWithAddresses(const SyncActionDataModel *model) const
{
    QJsonArray entries;
    const QList<int> addresses = model->motorAddrs();
    const QList<SyncActionDataModel::Row> rows = model->rows();
    for (const SyncActionDataModel::Row &row : rows) {
        for (int column = 0; column < row.size() && column < addresses.size(); ++column) {
            QJsonObject entry = row.at(column);
            entry.insert(kMotorAddrs, QString::number(addresses.at(column)));
            entries.append(entry);
        }
    }
    return entries;
}

bool SaveJson::hasAllSections() const
{
    return m_document.contains(kMotorList) && m_document.contains(kPrepareOperations) &&
            m_document.contains(kSyncSteps);
}

bool SaveJson::saveStrategyFile()
{
    const QString fileName = QFileDialog::getSaveFileName(nullptr, tr("Save Sync Strategy"),
                                                          QStringLiteral("SyncStrategy.json"),
                                                          tr("JSON Files (*.json)"));
    if (fileName.isEmpty())
        return false;
    if (!hasAllSections()) {
        showInformation(QStringLiteral("同步动作组为空"));
        return false;
    }
    QString error;
    if (!writeFile(fileName, &error)) {
        showInformation(QStringLiteral("保存同步策略文件失败\n%1\n%2").arg(fileName, error));
        return false;
    }
    return true;
}

// Through a temporary file, so a failed write leaves the old file whole.
bool SaveJson::writeFile(const QString &fileName, QString *error) const
{
    return FileWriting::replaceFile(
            fileName, QJsonDocument(m_document).toJson(QJsonDocument::Indented), error);
}

bool SaveJson::openStrategyFile()
{
    const QString fileName = QFileDialog::getOpenFileName(nullptr, tr("Save Sync Strategy"),
                                                          QStringLiteral("SyncStrategy.json"),
                                                          tr("JSON Files (*.json)"));
    if (fileName.isEmpty())
        return false;
    if (!readFile(fileName)) {
        showInformation(QStringLiteral("您选择的配置文件有误\n请重新选择"));
        return false;
    }
    return true;
}

// A JSON object without any of the project's sections is some other file
// (a configuration, a frame table): loaded, it would empty the tables.
bool SaveJson::readFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonObject object = document.object();
    if (!document.isObject() ||
        (!object.contains(kMotorList) && !object.contains(kPrepareOperations) &&
         !object.contains(kSyncSteps)))
        return false;
    m_document = object;
    return true;
}

void SaveJson::fillModel(bool bStepTable, SyncActionDataModel *model) const
{
    loadMotorList(model);
    if (bStepTable)
        loadSyncSteps(model);
    else
        loadPrepareOperations(model);
}

void SaveJson::loadMotorList(SyncActionDataModel *model) const
{
    model->resetContents(motorListAddresses(), {});
}

// An address written as text ("3") is the motor that the entries naming 3
// belong to: its column takes their cells, and a save writes the number the
// run takes. Anything else that is no whole number counts as 0.
QList<int> SaveJson::motorListAddresses() const
{
    QList<int> addresses;
    const QJsonArray motors = m_document.value(kMotorList).toArray();
    for (const QJsonValue &motor : motors) {
        const QJsonValue addr = motor.toObject().value(QStringLiteral("Addr"));
        addresses.append(addr.isString() ? addr.toString().toInt() : addr.toInt());
    }
    return addresses;
}

void SaveJson::loadPrepareOperations(SyncActionDataModel *model) const
{
    fillCellsFromArray(m_document.value(kPrepareOperations).toArray(), model);
}

void SaveJson::loadSyncSteps(SyncActionDataModel *model) const
{
    fillCellsFromArray(m_document.value(kSyncSteps).toArray(), model);
}

// Each column takes, from the top, the entries that name its address, in
// file order; the rest of a shorter column keeps the default cell. Columns
// that share an address take its entries in turn, as a save lists them row by
// row, so a file saved with such columns loads as it was saved.
void SaveJson::fillCellsFromArray(const QJsonArray &array, SyncActionDataModel *model) const
{
    const QList<int> columns = model->motorAddrs();
    QHash<int, QList<int>> columnsOf;
    for (int column = 0; column < columns.size(); ++column)
        columnsOf[columns.at(column)].append(column);
    QVector<QList<QJsonObject>> cellsOf(columns.size());
    QHash<int, int> mentions;
    for (const QJsonValue &value : array) {
        const QJsonObject entry = value.toObject();
        const QList<int> addresses = addressesOf(entry);
        for (int address : addresses) {
            const auto it = columnsOf.constFind(address);
            if (it == columnsOf.constEnd())
                continue;
            const int mention = mentions[address]++;
            cellsOf[it->at(mention % it->size())].append(entry);
        }
    }
    int rowCount = 0;
    for (const QList<QJsonObject> &cells : qAsConst(cellsOf))
        rowCount = qMax(rowCount, cells.size());

    QList<SyncActionDataModel::Row> rows;
    for (int r = 0; r < rowCount; ++r) {
        SyncActionDataModel::Row row;
        for (const QList<QJsonObject> &cells : qAsConst(cellsOf))
            row.append(r < cells.size() ? cells.at(r) : model->defaultCell());
        rows.append(row);
    }
    model->resetContents(columns, rows);
}

QList<int> SaveJson::repeatedMotorAddresses() const
{
    QList<int> seen;
    QList<int> repeated;
    const QJsonArray motors = m_document.value(kMotorList).toArray();
    for (int i = 0; i < motors.size(); ++i) {
        // An entry without a valid address is named as such, not as a repeat.
        if (!ProjectValues::motorEntryProblem(motors.at(i), i + 1).isEmpty())
            continue;
        const int address = motors.at(i).toObject().value(QStringLiteral("Addr")).toInt();
        if (seen.contains(address) && !repeated.contains(address))
            repeated.append(address);
        seen.append(address);
    }
    return repeated;
}
