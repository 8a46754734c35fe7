#include "parametermanager.h"

#include "abstracttunebook.h"

#include <algorithm.h>
#include <driveregisters.h>
#include <fieldlink.h>
#include <filewriting.h>
#include <runlog.h>
#include <sysconfig.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QSet>
#include <qttreepropertybrowser.h>
#include <qtvarianteditorfactory.h>
#include <qtvariantproperty.h>

#include <algorithm>

namespace {

const QString kLogTopic = QStringLiteral("ParameterManager");
constexpr int kReadTimeoutMs = 100;
constexpr int kWriteTimeoutMs = 2000;
constexpr int kSaveRegister = 0x0008;
constexpr int kRecoverRegister = 0x000B;
constexpr unsigned kRecoverFactory = 0x6C64;
constexpr unsigned kRecoverCustom = 0x646C;
constexpr int kHighestSlave = 247;
constexpr int kVersionTimeoutMs = 100;
// How long a copy waits for the target's version; the request may queue
// behind others on a slow line.
constexpr int kVersionWaitMs = 3000;
constexpr int kMaxNamesShown = 10;

const QString kNoConfigText = QStringLiteral("没有对应的参数配置文件");
const QString kReadFirstText = QStringLiteral("请先获取参数");

QByteArray requestHead(int nAddr, int functionCode, int nRegister)
{
    QByteArray frame;
    frame.append(char(nAddr));
    frame.append(char(functionCode));
    Algorithm::UInt2ByteArrayR(unsigned(nRegister), frame, 2, 2);
    return frame;
}

QByteArray readRequest(int nAddr, int functionCode, int nRegister, int nCount)
{
    QByteArray frame = requestHead(nAddr, functionCode, nRegister);
    Algorithm::UInt2ByteArrayR(unsigned(nCount), frame, 4, 2);
    return frame;
}

QString localPath(const QString &fileName)
{
    return QStringLiteral("./") + fileName;
}

QString displayName(const AbstractTunebook *parameter)
{
    const QString name = parameter->getName();
    return name.isEmpty() ? QStringLiteral("0x%1").arg(parameter->getId(), 0, 16) : name;
}

// One line each; a long list ends with how many there are.
QString nameList(const QStringList &names)
{
    QStringList shown = names.mid(0, kMaxNamesShown);
    if (names.size() > kMaxNamesShown)
        shown.append(QStringLiteral("……（共%1个）").arg(names.size()));
    return shown.join(QLatin1Char('\n'));
}

// A JSON value as the file writes it.
QString jsonText(const QJsonValue &value)
{
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

} // namespace

ParameterManager::ParameterManager(QObject *parent) : QObject(parent)
{
    m_versionWait.setSingleShot(true);
    connect(&m_versionWait, &QTimer::timeout, this, &ParameterManager::onVersionWaitEnded);
}

ParameterManager::~ParameterManager() = default;

void ParameterManager::bindUI(QtTreePropertyBrowser *browser)
{
    if (!browser || m_browser)
        return;
    m_browser = browser;
    // The row managers and the editor factory belong to this manager: the
    // browser's own bookkeeping cannot outlive its destructor, and children
    // of the browser would report their destruction to it afterwards.
    m_readOnlyManager = new ParameterRowManager(this);
    m_editableManager = new ParameterRowManager(this);
    browser->setFactoryForManager(m_editableManager, new ParameterEditorFactory(this));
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
    if (file != m_loadedFile) {
        if (!loadConfigFile(localPath(file)))
            return false;
        m_loadedFile = file;
    }
    return true;
}

// ---- motor selection and requests

// Every selection (0 too, when the bus closes) starts from values not read:
// nothing of the previous motor is shown, written, saved or copied.
void ParameterManager::setMotorAddr(int nAddr)
{
    m_motorAddr = nAddr;
    endVersionWait();
    const QString version = Fieldlink::getInstance().getHardWareVersion(nAddr);
    SysConfig::getInstance().setHardVersion(version);
    m_layoutProblem.clear();
    if (!version.isEmpty() && !selectConfigFor(version))
        m_layoutProblem = kNoConfigText;
    forgetMotorValues(); // after the choice: the rows of a new file too
    if (!m_layoutProblem.isEmpty()) {
        inform(m_layoutProblem);
        return;
    }
    m_hardwareVersion = version;
    getAutoParameters();
}

void ParameterManager::forgetMotorValues()
{
    for (AbstractTunebook *parameter : qAsConst(m_parameters))
        parameter->forgetValue();
    m_sentValues.clear();
}

void ParameterManager::getParameters()
{
    if (requireMotor() && requireLayout())
        getAutoParameters();
}

// Every row shows nothing until its reply brings the value: a read that
// fails (no reply, a refusal, a closed bus) leaves its row not read instead
// of showing what an earlier read found.
void ParameterManager::getAutoParameters()
{
    // Address 0 is the broadcast address: no motor would answer a read.
    if (m_motorAddr < 1 || !m_layoutProblem.isEmpty())
        return;
    for (AbstractTunebook *parameter : qAsConst(m_parameters))
        parameter->forgetValue();
    for (const AbstractTunebook *parameter : qAsConst(m_readOnlyParameters))
        sendRead(parameter);
    for (const AbstractTunebook *parameter : qAsConst(m_writableParameters))
        sendRead(parameter);
}

void ParameterManager::setParameters()
{
    if (!requireMotor() || !requireLayout())
        return;
    QList<AbstractTunebook *> changed;
    for (AbstractTunebook *parameter : qAsConst(m_writableParameters)) {
        if (parameter->isChanged())
            changed.append(parameter);
    }
    if (!requireReadValues(changed))
        return;
    for (const AbstractTunebook *parameter : qAsConst(changed))
        sendWrite(m_motorAddr, parameter, parameter->propertyValue());
}

void ParameterManager::saveParameters(int nType)
{
    if (!requireMotor())
        return;
    if (nType == 0 || nType == 1)
        sendCommand(kSaveRegister, nType == 0 ? 0x7376 : 0x7673);
}

// Once the drive restores its factory or custom set, the rows may no longer
// hold its values: they show nothing until the next read, so that neither a
// backup nor a copy carries values from before the restore. Reads sent
// before it may still be answered: the drive's reply to the restore
// forgets their values again.
void ParameterManager::recoverParameters(int nType)
{
    if (!requireMotor())
        return;
    if (nType == 0 || nType == 1) {
        sendCommand(kRecoverRegister, int(nType == 0 ? kRecoverFactory : kRecoverCustom));
        forgetMotorValues();
    }
}

void ParameterManager::copyParametersTo(int nAddr)
{
    if (nAddr < 1 || nAddr > kHighestSlave || !requireLayout() ||
        !requireReadValues(m_writableParameters.values()))
        return;
    endVersionWait();
    if (Fieldlink::getInstance().getHardWareVersion(nAddr).isEmpty())
        askVersionOf(nAddr);
    else
        copyIfSameLayout(nAddr);
}

void ParameterManager::askVersionOf(int nAddr)
{
    m_copyTarget = nAddr;
    m_versionWait.start(kVersionWaitMs);
    emit ReadySend(readRequest(nAddr, 0x04, DriveRegisters::HardwareVersion, 2), kVersionTimeoutMs);
}

// The master files every version reply before the page sees it, so any
// reply of the target but a refusal waits for the version.
void ParameterManager::parseCopyTargetReply(const QByteArray &datas)
{
    const int nAddr = m_copyTarget;
    const bool refused = quint8(datas.at(1)) == 0x84;
    if (!refused && Fieldlink::getInstance().getHardWareVersion(nAddr).isEmpty())
        return;
    endVersionWait();
    copyIfSameLayout(nAddr);
}

void ParameterManager::onVersionWaitEnded()
{
    const int nAddr = m_copyTarget;
    endVersionWait();
    if (nAddr > 0)
        copyIfSameLayout(nAddr);
}

void ParameterManager::endVersionWait()
{
    m_copyTarget = 0;
    m_versionWait.stop();
}

void ParameterManager::copyIfSameLayout(int nAddr)
{
    // A read started while the copy waited may have emptied rows.
    if (!requireReadValues(m_writableParameters.values()))
        return;
    const QString version = Fieldlink::getInstance().getHardWareVersion(nAddr);
    if (version.isEmpty()) {
        inform(QStringLiteral("无法读取%1号电机的硬件版本，未复制参数").arg(nAddr));
        return;
    }
    const QString file = m_index.fileFor(version);
    if (file.isEmpty() || file != m_loadedFile) {
        inform(QStringLiteral("%1号电机与当前电机的参数配置文件不同，未复制参数").arg(nAddr));
        return;
    }
    for (const AbstractTunebook *parameter : qAsConst(m_writableParameters)) {
        if (parameter->getId() != 0)
            sendWrite(nAddr, parameter, parameter->getValue());
    }
}

void ParameterManager::sendRead(const AbstractTunebook *parameter)
{
    const int functionCode = parameter->isReadOnly() ? 0x04 : 0x03;
    emit ReadySend(
            readRequest(m_motorAddr, functionCode, parameter->getId(), parameter->registerCount()),
            kReadTimeoutMs);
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
    if (datas.size() < 2)
        return false;
    if (m_copyTarget > 0 && quint8(datas.at(0)) == quint8(m_copyTarget))
        parseCopyTargetReply(datas);
    if (m_motorAddr < 1 || quint8(datas.at(0)) != quint8(m_motorAddr))
        return false;
    const quint8 function = quint8(datas.at(1));
    // Rows that do not describe this motor take none of its values.
    if (!m_layoutProblem.isEmpty())
        return function == 0x03 || function == 0x04 || function == 0x06 || function == 0x10;
    switch (function) {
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
    if (parameter && byteCount == 2 * parameter->registerCount() && datas.size() >= 5 + byteCount)
        parameter->takeMotorValue(int(Algorithm::ByteArray2UIntR(datas, 5, byteCount)));
    return true;
}

// [address][06][register (2)][value (2)]: the drive echoes the value it took.
bool ParameterManager::parseSingleWriteReply(const QByteArray &datas)
{
    if (datas.size() < 6)
        return false;
    const int nRegister = int(Algorithm::ByteArray2UIntR(datas, 2, 2));
    const unsigned value = Algorithm::ByteArray2UIntR(datas, 4, 2);
    // The drive has restored its factory or custom set. The line answers
    // requests in turn, so the values read since the restore was sent were
    // read before the drive restored them: forgotten too. Rows not read
    // keep what the user has typed since.
    if (nRegister == kRecoverRegister && (value == kRecoverFactory || value == kRecoverCustom)) {
        for (AbstractTunebook *parameter : qAsConst(m_parameters)) {
            if (parameter->isReadFromMotor())
                parameter->forgetValue();
        }
        return true;
    }
    AbstractTunebook *parameter = m_writableParameters.value(nRegister);
    if (parameter && parameter->registerCount() == 1)
        parameter->confirmWrite(int(value));
    return true;
}

// [address][10][register (2)][count (2)]: confirms the value sent.
bool ParameterManager::parseMultipleWriteReply(const QByteArray &datas)
{
    if (datas.size() < 4)
        return false;
    const int nRegister = int(Algorithm::ByteArray2UIntR(datas, 2, 2));
    AbstractTunebook *parameter = m_writableParameters.value(nRegister);
    if (parameter && m_sentValues.contains(nRegister))
        parameter->confirmWrite(m_sentValues.take(nRegister));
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

// Only values read from the motor go into the backup; the box names the
// parameters left out. With none read there is nothing to save.
bool ParameterManager::saveParametersToFile(QString fileName)
{
    if (!requireLayout())
        return false;
    QJsonArray entries;
    QStringList unread;
    for (const AbstractTunebook *parameter : qAsConst(m_writableParameters)) {
        if (!parameter->isReadFromMotor()) {
            unread.append(displayName(parameter));
            continue;
        }
        QJsonObject entry;
        entry.insert(QStringLiteral("ParamID"), parameter->getId());
        entry.insert(QStringLiteral("ParamName"), parameter->getName());
        entry.insert(QStringLiteral("ReadOnly"), false);
        entry.insert(QStringLiteral("ByteNumber"), parameter->getByteNumber());
        entry.insert(QStringLiteral("ParamValue"), double(quint32(parameter->getValue())));
        entries.append(entry);
    }
    if (entries.isEmpty()) {
        inform(kReadFirstText);
        return false;
    }
    QString error;
    if (!FileWriting::replaceFile(fileName, QJsonDocument(entries).toJson(QJsonDocument::Indented),
                                  &error)) {
        writeError(kLogTopic, QStringLiteral("参数备份失败: %1: %2").arg(fileName, error));
        inform(QStringLiteral("打开文件失败"));
        return false;
    }
    if (!unread.isEmpty())
        inform(QStringLiteral("参数已保存，以下参数未能读取，未写入文件：\n") + nameList(unread));
    return true;
}

bool ParameterManager::recoverParametersFromFile(QString fileName)
{
    if (!requireMotor() || !requireLayout() || !requireReadValues(m_writableParameters.values()))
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
    QStringList unfit;
    for (const QJsonValue &entry : entries) {
        if (entry.isObject())
            restoreEntry(entry.toObject(), &unfit);
    }
    sendCommand(kSaveRegister, 0x7376);
    if (!unfit.isEmpty())
        inform(QStringLiteral("以下备份值不符合参数的范围，未恢复：\n") + nameList(unfit));
    return true;
}

// Backups are matched by register alone, so a value that another layout
// wrote may not fit: it is never cut down to the width. The row shows the
// value once the drive confirms the write; until then it counts as not
// read, so a write that fails is neither shown nor saved or copied.
void ParameterManager::restoreEntry(const QJsonObject &entry, QStringList *unfit)
{
    const QJsonValue readOnly = entry.value(QStringLiteral("ReadOnly"));
    if (!readOnly.isBool() || readOnly.toBool())
        return;
    const int id = entry.value(QStringLiteral("ParamID")).toInt(0);
    AbstractTunebook *parameter = id != 0 ? m_writableParameters.value(id) : nullptr;
    const QJsonValue value = entry.value(QStringLiteral("ParamValue"));
    if (!parameter || value.isUndefined())
        return;
    qint64 number = 0;
    quint32 raw = 0;
    if (!AbstractTunebook::integerFromJson(value, &number) ||
        !parameter->rawOfNumber(number, &raw)) {
        unfit->append(QStringLiteral("%1 = %2").arg(displayName(parameter), jsonText(value)));
        return;
    }
    parameter->forgetValue();
    sendWrite(m_motorAddr, parameter, int(raw));
}

// ---- checks and messages

bool ParameterManager::requireMotor()
{
    if (m_motorAddr >= 1)
        return true;
    inform(QStringLiteral("请先选择电机"));
    return false;
}

// A layout that does not describe the motor must not read, write or save values.
bool ParameterManager::requireLayout()
{
    if (m_layoutProblem.isEmpty())
        return true;
    inform(m_layoutProblem);
    return false;
}

// Once some values came in, the box names those that did not (a drive may
// refuse a register).
bool ParameterManager::requireReadValues(const QList<AbstractTunebook *> &needed)
{
    QStringList unread;
    for (const AbstractTunebook *parameter : needed) {
        if (!parameter->isReadFromMotor())
            unread.append(displayName(parameter));
    }
    if (unread.isEmpty())
        return true;
    const bool someRead = std::any_of(
            m_writableParameters.cbegin(), m_writableParameters.cend(),
            [](const AbstractTunebook *parameter) { return parameter->isReadFromMotor(); });
    inform(someRead ? kReadFirstText + QStringLiteral("\n未能读取的参数：\n") + nameList(unread)
                    : kReadFirstText);
    return false;
}

void ParameterManager::inform(const QString &text)
{
    QMessageBox::information(m_browser, QStringLiteral("提示"), text);
}
