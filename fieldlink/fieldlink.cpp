#include "fieldlink.h"

#include "abstractmodbusdevice.h"
#include "autoaddmotorthread.h"
#include "algorithm.h"
#include "devgrove.h"
#include "devicetablemodel.h"
#include "fieldlinklogging.h"
#include "modbusoperationfactories.h"
#include "modbussendthread.h"
#include "runlog.h"

#include <QCoreApplication>
#include <QThread>
#include <QTime>

namespace {
const char *const LogTopic = "Fieldlink";
const QString TimeFormat = QStringLiteral("HH:mm:ss.zzz");
const QByteArray SentMarker("SENDFRAME");
const int FirstSlave = 1;
const int LastSlave = 247;
const int ScanTimeoutMs = 100;
const int ScanPauseMs = 20;
const int VersionTimeoutMs = 50;
const int MaxLateMs = 1;
const int AutoAddProbeAddr = 1;
const int AutoAddPeriodMs = 2000;
const int ApplicationLayer = 3;
const int OnlineAckTimeoutMs = 50;
const int OnlineTimeoutCode = 254;
const int AddressRegister = 0;
const int AddressBytes = 2;

// Sets a pointer that the send thread reads; returns the one it replaces.
template<typename T> T *exchangeGuarded(QMutex &lock, QPointer<T> &slot, T *value)
{
    QMutexLocker locker(&lock);
    T *previous = slot.data();
    slot = value;
    return previous;
}

QByteArray readInputRegisters(int nAddr, int start, int count)
{
    QByteArray request(6, '\0');
    request[0] = char(nAddr);
    request[1] = 0x04;
    Algorithm::UInt2ByteArrayR(unsigned(start), request, 2, 2);
    Algorithm::UInt2ByteArrayR(unsigned(count), request, 4, 2);
    return request;
}
} // namespace

Fieldlink &Fieldlink::getInstance()
{
    static Fieldlink instance;
    return instance;
}

Fieldlink::Fieldlink(QObject *parent)
    : QObject(parent),
      m_genericFactory(new OpcraftFactory_Modbus(this)),
      m_advancedFactory(new AdvancedMotorOperationFactory_Modbus(this)),
      m_calibrateFactory(new CalibrateOperationFactory_Modbus(this)),
      m_syncActionFactory(new SyncActionFactory_Modbus(this))
{
    createAutoAddThread();
    m_sendThread = new ModbusSendThread(this);
    qRegisterMetaType<DataFrame>("DataFrame");
    connect(m_sendThread, &ModbusSendThread::frameArrived, this, &Fieldlink::processFrame,
            Qt::DirectConnection);
    connect(m_sendThread, &ModbusSendThread::foreignFrameArrived, this,
            &Fieldlink::processForeignFrame, Qt::DirectConnection);
    connect(m_sendThread, &ModbusSendThread::busEnded, this, &Fieldlink::reportBusEnd,
            Qt::QueuedConnection);
    connect(m_sendThread, &ModbusSendThread::requestFinished, this, &Fieldlink::onRequestFinished,
            Qt::DirectConnection);
}

// The master may outlive the application object; stop() joins the send
// thread and the addressing thread before anything they use goes away.
Fieldlink::~Fieldlink()
{
    stop();
}

bool Fieldlink::run(AbstractModbusDevice *device)
{
    if (!device)
        return false;
    if (device == m_device) {
        if (m_sendThread->isRunning())
            return true;
        // The bus ended on its own (a dropped connection): the old bus is
        // cleared, but its device is opened again instead of being deleted.
        m_device = nullptr;
        stop();
    } else if (m_device || m_sendThread->isRunning()) {
        stop();
    }
    if (!device->open()) {
        qCDebug(lcFieldlink) << "bus device failed to open";
        logOpenFailure(*device);
        delete device;
        return false;
    }
    m_device = device;
    {
        QMutexLocker locker(&m_stateLock);
        m_online.clear();
        m_lineText = device->lineDescription();
    }
    // A socket must be used from the thread that owns it.
    if (device->isNetworkDevice())
        device->moveToThread(m_sendThread);
    m_sendThread->startBus(device);
    watchApplicationExit();
    return true;
}

// The box the user sees names no cause; the run log names what was tried
// and why it failed.
void Fieldlink::logOpenFailure(const AbstractModbusDevice &device)
{
    QString cause = device.openError();
    if (cause.isEmpty())
        cause = QString::fromLatin1(device.metaObject()->className());
    writeError(LogTopic, QStringLiteral("打开Modbus设备失败: %1").arg(cause));
}

void Fieldlink::stop()
{
    if (QThread::currentThread() == m_sendThread) {
        writeError(LogTopic, QStringLiteral("stop() called on the send thread"));
        return;
    }
    // Addressing would otherwise go on with the next bus: re-address, save
    // and reboot whatever answers at its probe address there at once. It is
    // stopped while its running step can still be answered.
    stopAutoAddMotor();
    // Producers are refused from here on, so the device can go.
    m_sendThread->stopBus();
    {
        // A scan cut short found nothing because it did not run, not
        // because nothing answered: it reports nothing.
        QMutexLocker locker(&m_stateLock);
        m_online.clear();
        m_versions.clear();
        m_scan = Scan();
    }
    if (m_device) {
        m_device->close();
        delete m_device;
        m_device = nullptr;
    }
    markAllOffline();
}

QString Fieldlink::getHardWareVersion(int nAddr) const
{
    QMutexLocker locker(&m_stateLock);
    return m_versions.value(nAddr);
}

QList<int> Fieldlink::getOnlineMotors() const
{
    QMutexLocker locker(&m_stateLock);
    return m_online;
}

bool Fieldlink::isScanning() const
{
    QMutexLocker locker(&m_stateLock);
    return m_scan.generation != 0;
}

int Fieldlink::getCurMotorAddr() const
{
    Devgrove *tree = deviceTree();
    return tree ? tree->getCurMotorAddr() : 0;
}

// Called from the addressing thread too: the tree is asked under the lock
// that guards its pointer, so that its owner can detach and delete it.
QList<int> Fieldlink::getMotorAddrs() const
{
    QMutexLocker locker(&m_stateLock);
    return m_tree ? m_tree->getMotorAddrs() : QList<int>();
}

void Fieldlink::setDeviceTree(Devgrove *tree)
{
    Devgrove *previous = exchangeGuarded(m_stateLock, m_tree, tree);
    if (previous && previous != tree)
        disconnect(previous, nullptr, this, nullptr);
    if (!tree)
        return;
    connect(tree, &Devgrove::scanMotors, this, &Fieldlink::scanMotors, Qt::UniqueConnection);
    connect(tree, &Devgrove::startAutoAddMotor, this, &Fieldlink::startAutoAddMotor,
            Qt::UniqueConnection);
    connect(tree, &Devgrove::stopAutoAddMotor, this, &Fieldlink::stopAutoAddMotor,
            Qt::UniqueConnection);
    connect(tree, &Devgrove::currentMotorChanged, this, &Fieldlink::currentMotorChanged,
            Qt::UniqueConnection);
}

void Fieldlink::setDeviceTableModel(DeviceTableModel *model)
{
    DeviceTableModel *previous = exchangeGuarded(m_stateLock, m_model, model);
    if (previous && previous != model)
        disconnect(this, &Fieldlink::motorOnline, previous, nullptr);
    if (model)
        connect(this, &Fieldlink::motorOnline, model,
                qOverload<int, bool>(&DeviceTableModel::setOnline),
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

ModbusSendThread::Withdrawal Fieldlink::withdrawRequest(const QByteArray &datas)
{
    QByteArray framed = datas;
    Algorithm::AppendCRC16(framed);
    return m_sendThread->withdraw(framed);
}

void Fieldlink::scanMotors()
{
    int start = 0;
    int stop = 0;
    {
        QMutexLocker locker(&m_stateLock);
        start = m_scanStart;
        stop = m_scanStop;
    }
    scanMOtors(start, stop);
}

// Blocks the caller for about 20 ms per address. Only slave addresses are
// read: address 0 would make every drive answer at once. The send thread
// goes through the reads later, at its own pace; when the last one has run
// to its end and no drive has answered, a warning names the range, the line
// and the replies that failed their CRC, which hint at a wrong line setting.
void Fieldlink::scanMOtors(int nStartAddr, int nStopAddr)
{
    markAllOffline();
    const int start = qMin(nStartAddr, nStopAddr);
    const int stop = qMax(nStartAddr, nStopAddr);
    const int first = qMax(start, FirstSlave);
    const int last = qMin(stop, LastSlave);
    quint64 generation = 0;
    {
        QMutexLocker locker(&m_stateLock);
        m_online.clear();
        m_scanStart = start;
        m_scanStop = stop;
        generation = ++m_scanGenerations;
        m_scan = Scan();
        m_scan.generation = generation;
        m_scan.first = first <= last ? first : start;
        m_scan.last = first <= last ? last : stop;
        m_scan.badRepliesBefore = m_sendThread->badReplyCount();
    }
    bool queued = true;
    for (int addr = first; queued && addr <= last; ++addr) {
        {
            // The last read is queued under the lock, so that its end is not
            // seen before the scan knows its number.
            QMutexLocker locker(addr == last ? &m_stateLock : nullptr);
            quint64 id = 0;
            queued = queueRequest(readInputRegisters(addr, 0, 2), ScanTimeoutMs, 1, &id);
            if (queued && addr == last && m_scan.generation == generation)
                m_scan.lastId = id;
        }
        if (queued)
            QThread::msleep(ScanPauseMs);
    }
    QMutexLocker locker(&m_stateLock);
    if (m_scan.generation != generation || m_scan.lastId != 0)
        return; // stopped, taken over by another scan, or the end comes with the last read
    if (queued && first > last && m_sendThread->isBusOpen())
        finishScanLocked(locker); // nothing to read: over already
    else
        m_scan = Scan(); // no bus: nothing was read, nothing to report
}

// Runs on the send thread after every request that ran to its end.
void Fieldlink::onRequestFinished(quint64 id)
{
    QMutexLocker locker(&m_stateLock);
    if (m_scan.generation == 0 || m_scan.lastId == 0 || id < m_scan.lastId)
        return;
    finishScanLocked(locker);
}

void Fieldlink::finishScanLocked(QMutexLocker &locker)
{
    const Scan scan = m_scan;
    m_scan = Scan();
    if (!m_online.isEmpty())
        return;
    const QString line = m_lineText;
    locker.unlock();
    const int badReplies = m_sendThread->badReplyCount() - scan.badRepliesBefore;
    QString text =
            QStringLiteral("扫描地址 %1~%2 结束，未发现电机（%3）；扫描期间 %4 个应答CRC错误")
                    .arg(QString::number(scan.first), QString::number(scan.last), line,
                         QString::number(badReplies));
    if (badReplies > 0)
        text += QStringLiteral("，线路设置可能与电机不符");
    writeWarning(LogTopic, text);
}

void Fieldlink::startAutoAddMotor()
{
    m_autoAddThread->startAddressing();
    watchApplicationExit();
}

void Fieldlink::stopAutoAddMotor()
{
    m_autoAddThread->stopAddressing();
}

bool Fieldlink::DirectSendData(QByteArray datas, int nTimeoutMS)
{
    return SendDataEx(datas, nTimeoutMS, 1);
}

bool Fieldlink::SendDataEx(QByteArray datas, int nTimeoutMS, int nRepeatTimes)
{
    return queueRequest(datas, nTimeoutMS, nRepeatTimes, nullptr);
}

bool Fieldlink::queueRequest(QByteArray datas, int nTimeoutMS, int nRepeatTimes, quint64 *id)
{
    if (nTimeoutMS < 0 || nRepeatTimes < 1) {
        writeWarning(LogTopic,
                     QStringLiteral("request refused (timeout %1 ms, %2 attempts): %3")
                             .arg(nTimeoutMS)
                             .arg(nRepeatTimes)
                             .arg(Algorithm::ByteArray2String(datas)));
        return false;
    }
    Algorithm::AppendCRC16(datas);
    DataFrame request;
    request.direction = DataFrame::Sent;
    request.datas = datas;
    request.timestamp = ModbusSendThread::packTiming(nTimeoutMS, nRepeatTimes);
    return m_sendThread->enqueue(request, id);
}

// Runs on the send thread for every request it sends and every reply to it.
void Fieldlink::processFrame(DataFrame &frame)
{
    postProcess(frame, true);
}

// A frame that answers no request in flight is logged and passed on like
// any other, but its address is no motor: nobody asked it.
void Fieldlink::processForeignFrame(DataFrame &frame)
{
    postProcess(frame, false);
}

void Fieldlink::postProcess(DataFrame &frame, bool answersRequest)
{
    checkDelay(frame);
    if (frame.direction == DataFrame::Sent) {
        forwardToAutoAdd(frame);
    } else {
        if (!Algorithm::isModbusFrameComplete(frame.datas)) {
            writeError(LogTopic,
                       QStringLiteral("接收帧CRC错误: %1")
                               .arg(Algorithm::ByteArray2String(frame.datas)));
            return;
        }
        parseHardwareVersion(frame.parsedDatas);
        forwardToAutoAdd(frame);
        if (answersRequest)
            detectNewMotor(quint8(frame.datas.at(0)));
    }
    emit frameArrive(frame);
}

// Queued from the send thread. A notice that comes after the owner stopped
// that bus, or opened the next one, is old news.
void Fieldlink::reportBusEnd()
{
    if (m_device && !m_sendThread->isBusOpen())
        emit busEnded();
}

void Fieldlink::queryHardwareVersion(int nAddr)
{
    DirectSendData(readInputRegisters(nAddr, 4, 2), VersionTimeoutMs);
}

// Takes only a whole reply to the version read: address, function 4, start
// register 4, byte count 4, the version word and the CRC.
void Fieldlink::parseHardwareVersion(QByteArray datas)
{
    if (datas.size() < 11)
        return;
    if (quint8(datas[1]) != 0x04 || Algorithm::ByteArray2UIntR(datas, 2, 2) != 4 ||
        quint8(datas[4]) != 4)
        return;
    const unsigned word = Algorithm::ByteArray2UIntR(datas, 5, 4);
    const QString text = Algorithm::decodeHardwareVersion(int(word), QString(), QString());
    QMutexLocker locker(&m_stateLock);
    m_versions.insert(quint8(datas[0]), text);
}

void Fieldlink::checkDelay(const DataFrame &frame) const
{
    const QTime now = QTime::currentTime();
    int late = 0;
    if (frame.msecsLate(now, late) && late > MaxLateMs)
        writeError(LogTopic,
                   QStringLiteral("数据传输延迟过大: %1 ~ %2")
                           .arg(frame.timeText, now.toString(TimeFormat)));
}

void Fieldlink::detectNewMotor(int nAddr)
{
    if (nAddr == 0 || isAutoAddProbe(nAddr))
        return;
    {
        // The tree is called under the lock that guards its pointer: once
        // setDeviceTree(nullptr) has returned, no call to the old tree is
        // running or can start, and its owner may delete it.
        QMutexLocker locker(&m_stateLock);
        if (m_online.contains(nAddr))
            return;
        m_online.append(nAddr);
        if (m_tree)
            m_tree->addMotor(nAddr, QString());
    }
    emit motorOnline(nAddr, true);
    queryHardwareVersion(nAddr);
}

// Called from the addressing thread once the drive at nAddr has moved to
// another address and nothing answers at nAddr any more: the address leaves
// the online list, the version cache, the tree and the grid, so a reply from
// there later is a new motor again. The tree takes the removal on its own
// thread; it is asked under the lock for the same reason as in
// detectNewMotor().
void Fieldlink::forgetMotor(int nAddr)
{
    {
        QMutexLocker locker(&m_stateLock);
        m_online.removeAll(nAddr);
        m_versions.remove(nAddr);
        if (m_tree)
            m_tree->deleteMotor(nAddr);
    }
    emit motorOnline(nAddr, false);
}

// The addressing operations see every frame while addressing runs: echoes
// with the marker, replies in their parsed form. The marked copy of an echo
// is built only then, not for every frame the send thread hands on.
void Fieldlink::forwardToAutoAdd(const DataFrame &frame)
{
    if (!m_autoAddThread->isActive())
        return;
    m_autoAddThread->ParseDatas(frame.direction == DataFrame::Sent ? frame.datas + SentMarker
                                                                   : frame.parsedDatas);
}

// The drive at the probe address is about to be moved: it is not added, nor
// by the reply to the last probe when addressing is being stopped.
bool Fieldlink::isAutoAddProbe(int nAddr) const
{
    return nAddr == m_autoAddThread->getProbeAddr() && m_autoAddThread->isActive();
}

void Fieldlink::createAutoAddThread()
{
    m_autoAddThread = new AutoAddMotorThread(this, AutoAddProbeAddr, AutoAddPeriodMs);
    OpcraftFactory *factory = m_genericFactory;
    m_autoAddThread->setOperations(
            factory->createMotorOnlineTestOperation(m_autoAddThread, ApplicationLayer,
                                                    OnlineAckTimeoutMs, OnlineTimeoutCode),
            factory->createWriteMotorParamOperation(m_autoAddThread, AddressRegister, AddressBytes,
                                                    0),
            factory->createSaveMotorParamOperation(m_autoAddThread, 0),
            factory->createGenericRebootOperation(m_autoAddThread));
}

// Cleared at once when the grid lives on this thread, and again after the
// online events already posted to it, so none of them survives.
void Fieldlink::markAllOffline()
{
    DeviceTableModel *model = gridModel();
    if (!model)
        return;
    if (model->thread() == QThread::currentThread())
        model->setOnline(false);
    QMetaObject::invokeMethod(
            model, [model] { model->setOnline(false); }, Qt::QueuedConnection);
}

// The master usually outlives the application object: the bus has to be
// closed while everything the send thread reaches still exists.
void Fieldlink::watchApplicationExit()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Fieldlink::stop,
                Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
}

Devgrove *Fieldlink::deviceTree() const
{
    QMutexLocker locker(&m_stateLock);
    return m_tree.data();
}

DeviceTableModel *Fieldlink::gridModel() const
{
    QMutexLocker locker(&m_stateLock);
    return m_model.data();
}
