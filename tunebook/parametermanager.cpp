#include "parametermanager.h"

#include "abstracttunebook.h"
#include "qtflagpropertymanager.h"

#include <algorithm.h>
#include <fieldlink.h>
#include <runlog.h>
#include <sysconfig.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QSaveFile>
#include <QSet>
#include <qttreepropertybrowser.h>
#include <qtvarianteditorfactory.h>
#include <qtvariantproperty.h>

namespace {

const QString kLogTopic = QStringLiteral("ParameterManager");
constexpr int kReadTimeoutMs = 100;
constexpr int kWriteTimeoutMs = 2000;
constexpr int kSaveRegister = 0x0008;
constexpr int kRecoverRegister = 0x000B;
constexpr int kHighestSlave = 247;

QByteArray requestHead(int nAddr, int functionCode, int nRegister)
{
    QByteArray frame;
    frame.append(char(nAddr));
    frame.append(char(functionCode));
    Algorithm::UInt2ByteArrayR(unsigned(nRegister), frame, 2, 2);
    return frame;
}

QString localPath(const QString &fileName)
{
    return QStringLiteral("./") + fileName;
}

} // namespace

ParameterManager::ParameterManager(QObject *parent) : QObject(parent) { }

ParameterManager::~ParameterManager() = default;

void ParameterManager::bindUI(QtTreePropertyBrowser *browser)
{
    if (!browser || m_browser)
        return;
    m_browser = browser;
    // The row managers and the editor factory belong to this manager: the
    // browser's own bookkeeping cannot outlive its destructor, and children
    // of the browser would report their destruction to it afterwards.
    m_readOnlyManager = new QtVariantPropertyManager(this);
    m_editableManager = new QtVariantPropertyManager(this);
    browser->setFactoryForManager(m_editableManager, new QtVariantEditorFactory(this));
    m_index.load(localPath(QStringLiteral("ConfigIndex.json")));
    const QString defaultFile = m_index.defaultFile();
    if (!defaultFile.isEmpty() && loadConfigFile(localPath(defaultFile)))
        m_loadedFile = defaultFile;
    m_hardwareVersion.clear();
}

// ---- configuration files

bool ParameterManager::loadConfigFile(const QString &path)
{
    if (!m_browser)
        return false;
    QJsonDocument document;
    const QJsonObject top = readJsonFile(path, &document) ? document.object() : QJsonObject();
    const QJsonValue groups = top.value(QStringLiteral("Groups"));
    const QJsonValue parameters = top.value(QStringLiteral("Parameters"));
    if (!groups.isArray() || !parameters.isArray()) {
        writeWarning(kLogTopic, QStringLiteral("参数配置文件无法加载: %1").arg(path));
        return false;
    }
    clearLayout();
    addGroups(groups.toArray());
    addParameters(parameters.toArray());
    return true;
}

void ParameterManager::clearLayout()
{
    m_browser->clear();
    qDeleteAll(m_parameters);
    m_parameters.clear();
    m_readOnlyParameters.clear();
    m_writableParameters.clear();
    m_readOnlyManager->clear();
    m_editableManager->clear();
    m_groups.clear();
    m_groupRows.clear();
    m_sentValues.clear();
}

void ParameterManager::addGroups(const QJsonArray &groups)
{
    for (const QJsonValue &group : groups) {
        const QJsonValue name = group.toObject().value(QStringLiteral("Name"));
        if (!name.isString())
            continue;
        QtProperty *row = m_readOnlyManager->addProperty(QtVariantPropertyManager::groupTypeId(),
                                                         name.toString());
        m_browser->addProperty(row);
        m_groups.insert(name.toString(), row);
        m_groupRows.append(row);
    }
}

void ParameterManager::addParameters(const QJsonArray &parameters)
{
    for (const QJsonValue &description : parameters) {
        AbstractTunebook *parameter =
                createParameter(m_readOnlyManager, m_editableManager, description.toObject(), this);
        if (!parameter)
            continue;
        m_parameters.append(parameter);
        auto &byRegister = parameter->isReadOnly() ? m_readOnlyParameters : m_writableParameters;
        byRegister.insert(parameter->getId(), parameter);
        QtProperty *row = parameter->createProperty();
        if (!row)
            continue;
        QtProperty *group = m_groups.value(parameter->getGroupName());
        if (group) {
            group->addSubProperty(row);
            parameter->setGroupProperty(group);
        } else {
            m_browser->addProperty(row);
        }
    }
}

bool ParameterManager::selectConfigFor(const QString &hardwareVersion)
{
    const QString file = m_index.fileFor(hardwareVersion);
    if (file.isEmpty())
        return false;
    if (file == m_loadedFile) {
        m_layoutStale = false;
    } else if (loadConfigFile(localPath(file))) {
        m_loadedFile = file;
        m_layoutStale = false;
    } else {
        m_layoutStale = true;
    }
    return true;
}

// ---- motor selection and requests

void ParameterManager::setMotorAddr(int nAddr)
{
    m_motorAddr = nAddr;
    forgetMotorValues();
    const QString version = Fieldlink::getInstance().getHardWareVersion(nAddr);
    SysConfig::getInstance().setHardVersion(version);
    if (!version.isEmpty() && !selectConfigFor(version)) {
        m_layoutStale = true;
        inform(QStringLiteral("没有对应的参数配置文件"));
        return;
    }
    m_hardwareVersion = version;
    getAutoParameters();
}

void ParameterManager::forgetMotorValues()
{
    for (AbstractTunebook *parameter : qAsConst(m_parameters))
        parameter->setReadFromMotor(false);
    m_sentValues.clear();
}

void ParameterManager::getParameters()
{
    if (requireMotor())
        getAutoParameters();
}

void ParameterManager::getAutoParameters()
{
    // Address 0 is the broadcast address: no motor would answer a read.
    if (m_motorAddr < 1)
        return;
    for (const AbstractTunebook *parameter : qAsConst(m_readOnlyParameters))
        sendRead(parameter);
    for (const AbstractTunebook *parameter : qAsConst(m_writableParameters))
        sendRead(parameter);
}

void ParameterManager::setParameters()
{
    if (!requireMotor() || !requireLayout())
        return;
    for (const AbstractTunebook *parameter : qAsConst(m_writableParameters)) {
        if (parameter->isChanged())
            sendWrite(m_motorAddr, parameter, parameter->propertyValue());
    }
}

void ParameterManager::saveParameters(int nType)
{
    if (!requireMotor())
        return;
    if (nType == 0 || nType == 1)
        sendCommand(kSaveRegister, nType == 0 ? 0x7376 : 0x7673);
}

void ParameterManager::recoverParameters(int nType)
{
    if (!requireMotor())
        return;
    if (nType == 0 || nType == 1)
        sendCommand(kRecoverRegister, nType == 0 ? 0x6C64 : 0x646C);
}

void ParameterManager::copyParametersTo(int nAddr)
{
    if (nAddr < 1 || nAddr > kHighestSlave || !requireReadValues())
        return;
    for (const AbstractTunebook *parameter : qAsConst(m_writableParameters)) {
        if (parameter->getId() != 0)
            sendWrite(nAddr, parameter, parameter->getValue());
    }
}

void ParameterManager::sendRead(const AbstractTunebook *parameter)
{
    const int functionCode = parameter->isReadOnly() ? 0x04 : 0x03;
    QByteArray frame = requestHead(m_motorAddr, functionCode, parameter->getId());
    Algorithm::UInt2ByteArrayR(unsigned(parameter->registerCount()), frame, 4, 2);
    emit ReadySend(frame, kReadTimeoutMs);
}

// One register goes with function 6; wider values with function 16, the
// value zero-extended to whole registers.
void ParameterManager::sendWrite(int nAddr, const AbstractTunebook *parameter, int raw)
{
    const unsigned value = unsigned(raw) & parameter->widthMask();
    const int count = parameter->registerCount();
    QByteArray frame;
    if (count == 1) {
        frame = requestHead(nAddr, 0x06, parameter->getId());
        Algorithm::UInt2ByteArrayR(value, frame, 4, 2);
    } else {
        frame = requestHead(nAddr, 0x10, parameter->getId());
        Algorithm::UInt2ByteArrayR(unsigned(count), frame, 4, 2);
        frame.append(char(2 * count));
        Algorithm::UInt2ByteArrayR(value, frame, 7, 2 * count);
        if (nAddr == m_motorAddr)
            m_sentValues.insert(parameter->getId(), int(value));
    }
    emit ReadySend(frame, kWriteTimeoutMs);
}

void ParameterManager::sendCommand(int nRegister, int value)
{
    QByteArray frame = requestHead(m_motorAddr, 0x06, nRegister);
    Algorithm::UInt2ByteArrayR(unsigned(value), frame, 4, 2);
    emit ReadySend(frame, kWriteTimeoutMs);
}

// ---- replies

bool ParameterManager::parseReply(const QByteArray &datas)
{
    if (m_motorAddr < 1 || datas.size() < 2 || quint8(datas.at(0)) != quint8(m_motorAddr))
        return false;
    switch (quint8(datas.at(1))) {
    case 0x03:
        return parseReadReply(datas, m_writableParameters);
    case 0x04:
        return parseReadReply(datas, m_readOnlyParameters);
    case 0x06:
        return parseSingleWriteReply(datas);
    case 0x10:
        return parseMultipleWriteReply(datas);
    default:
        return false;
    }
}

// [address][function][register (2)][byte count][data]: a read of whole
// registers, masked to the parameter's byte number.
bool ParameterManager::parseReadReply(const QByteArray &datas,
                                      const QMap<int, AbstractTunebook *> &parameters)
{
    if (datas.size() < 5)
        return false;
    AbstractTunebook *parameter = parameters.value(int(Algorithm::ByteArray2UIntR(datas, 2, 2)));
    const int byteCount = quint8(datas.at(4));
    if (parameter && byteCount == 2 * parameter->registerCount() && datas.size() >= 5 + byteCount) {
        parameter->setValue(int(Algorithm::ByteArray2UIntR(datas, 5, byteCount)));
        parameter->setReadFromMotor(true);
    }
    return true;
}

// [address][06][register (2)][value (2)]: the drive echoes the value it took.
bool ParameterManager::parseSingleWriteReply(const QByteArray &datas)
{
    if (datas.size() < 6)
        return false;
    AbstractTunebook *parameter =
            m_writableParameters.value(int(Algorithm::ByteArray2UIntR(datas, 2, 2)));
    if (parameter && parameter->registerCount() == 1) {
        parameter->confirmWrite(int(Algorithm::ByteArray2UIntR(datas, 4, 2)));
        parameter->setReadFromMotor(true);
    }
    return true;
}

// [address][10][register (2)][count (2)]: confirms the value sent.
bool ParameterManager::parseMultipleWriteReply(const QByteArray &datas)
{
    if (datas.size() < 4)
        return false;
    const int nRegister = int(Algorithm::ByteArray2UIntR(datas, 2, 2));
    AbstractTunebook *parameter = m_writableParameters.value(nRegister);
    if (parameter && m_sentValues.contains(nRegister)) {
        parameter->confirmWrite(m_sentValues.take(nRegister));
        parameter->setReadFromMotor(true);
    }
    return true;
}

// ---- search

void ParameterManager::searchParameters(QString strCondition)
{
    if (!m_browser)
        return;
    QSet<QtProperty *> matchedGroups;
    const QList<AbstractTunebook *> parameters =
            m_readOnlyParameters.values() + m_writableParameters.values();
    for (const AbstractTunebook *parameter : parameters) {
        const int id = parameter->getId();
        const QString text =
                QStringLiteral("(#%1)(0x%2)%3")
                        .arg(QString::number(id), QString::number(id, 16), parameter->getName());
        const bool match = text.contains(strCondition, Qt::CaseInsensitive);
        if (parameter->getProperty()) {
            const auto items = m_browser->items(parameter->getProperty());
            for (QtBrowserItem *item : items)
                m_browser->setItemVisible(item, match);
        }
        if (match && parameter->getGroupProperty())
            matchedGroups.insert(parameter->getGroupProperty());
    }
    for (QtProperty *group : qAsConst(m_groupRows)) {
        const auto items = m_browser->items(group);
        for (QtBrowserItem *item : items)
            m_browser->setItemVisible(item, matchedGroups.contains(group));
    }
}

// ---- backup files

bool ParameterManager::saveParametersToFile(QString fileName)
{
    if (!requireReadValues())
        return false;
    QJsonArray entries;
    for (const AbstractTunebook *parameter : qAsConst(m_writableParameters)) {
        QJsonObject entry;
        entry.insert(QStringLiteral("ParamID"), parameter->getId());
        entry.insert(QStringLiteral("ParamName"), parameter->getName());
        entry.insert(QStringLiteral("ReadOnly"), false);
        entry.insert(QStringLiteral("ByteNumber"), parameter->getByteNumber());
        entry.insert(QStringLiteral("ParamValue"), double(quint32(parameter->getValue())));
        entries.append(entry);
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) ||
        file.write(QJsonDocument(entries).toJson(QJsonDocument::Indented)) < 0 || !file.commit()) {
        writeError(kLogTopic, QStringLiteral("参数备份失败: %1").arg(fileName));
        inform(QStringLiteral("打开文件失败"));
        return false;
    }
    return true;
}

bool ParameterManager::recoverParametersFromFile(QString fileName)
{
    if (!requireMotor() || !requireLayout())
        return false;
    QJsonDocument document;
    bool opened = false;
    const bool parsed = readJsonFile(fileName, &document, &opened);
    if (!opened) {
        inform(QStringLiteral("打开文件失败"));
        return false;
    }
    if (!parsed || !document.isArray()) {
        inform(QStringLiteral("文件格式错误"));
        return false;
    }
    const QJsonArray entries = document.array();
    for (const QJsonValue &entry : entries) {
        if (entry.isObject())
            restoreEntry(entry.toObject());
    }
    sendCommand(kSaveRegister, 0x7376);
    return true;
}

bool ParameterManager::restoreEntry(const QJsonObject &entry)
{
    const QJsonValue readOnly = entry.value(QStringLiteral("ReadOnly"));
    if (!readOnly.isBool() || readOnly.toBool())
        return false;
    const int id = entry.value(QStringLiteral("ParamID")).toInt(0);
    AbstractTunebook *parameter = id != 0 ? m_writableParameters.value(id) : nullptr;
    quint32 raw = 0;
    if (!parameter ||
        !AbstractTunebook::rawFromJson(entry.value(QStringLiteral("ParamValue")), &raw))
        return false;
    parameter->setValue(int(raw));
    sendWrite(m_motorAddr, parameter, parameter->getValue());
    return true;
}

// ---- checks and messages

bool ParameterManager::requireMotor()
{
    if (m_motorAddr >= 1)
        return true;
    inform(QStringLiteral("请先选择电机"));
    return false;
}

// A layout that does not describe the motor must not write or save values.
bool ParameterManager::requireLayout()
{
    if (!m_layoutStale)
        return true;
    inform(QStringLiteral("请先获取参数"));
    return false;
}

// Saving or copying values needs every writable value from the selected motor.
bool ParameterManager::requireReadValues()
{
    if (!requireLayout())
        return false;
    for (const AbstractTunebook *parameter : qAsConst(m_writableParameters)) {
        if (!parameter->isReadFromMotor()) {
            inform(QStringLiteral("请先获取参数"));
            return false;
        }
    }
    return true;
}

void ParameterManager::inform(const QString &text)
{
    QMessageBox::information(m_browser, QStringLiteral("提示"), text);
}
