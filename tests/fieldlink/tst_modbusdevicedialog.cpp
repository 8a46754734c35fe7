/*
 * Drives ModbusDeviceDialog the way a user would, finding its widgets by object name, changing
 * them and pressing OK or Cancel. Each test then checks the device left in m_pDevice and the
 * values written into the SysConfig singleton. fakeSources replaces the adapter count and serial
 * port list so the lists do not depend on the machine; only systemSources uses the real ones.
 * SysConfig points at a temporary directory for the whole run, and init resets its fields before
 * each test, because every dialog reads its starting state from it. ModalAnswerer handles the
 * message boxes and modal runs, and the last test sends a real request through the built TCP
 * device to a simulated drive.
 */
#include "algorithm.h"
#include "extserialportmodbusdevice.h"
#include "kelmarinmodbusdevice.h"
#include "modalanswerer.h"
#include "modbusdevicedialog.h"
#include "qextserialport.h"
#include "simbus.h"
#include "simtcpserver.h"
#include "sysconfig.h"
#include "tcpmodbusdevice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class tst_ModbusDeviceDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void form();
    void systemSources();
    void baudFromConfiguration_data();
    void baudFromConfiguration();
    void listsFromConfiguration_data();
    void listsFromConfiguration();
    void fieldsFromConfiguration();
    void typeSwitch_data();
    void typeSwitch();
    void missingChoice_data();
    void missingChoice();
    void lineSettings_data();
    void lineSettings();
    void serialDeviceThroughModalRun();
    void adapterDevice();
    void cancelLeavesNoDevice();
    void networkAddressIsDecimal_data();
    void networkAddressIsDecimal();
    void networkDeviceReachesSimulatedDrive();

private:
    // Becomes both the working directory and the configuration path for the run, so saved settings
    // land only in this temporary directory.
    QTemporaryDir m_dir;
};

namespace {

const QString s_adapter = QStringLiteral("Kelmarin: USB-485");
const QString s_serial = QStringLiteral("串口");
const QString s_network = QStringLiteral("Modbus TCP");

// Adapters and serial ports the dialog is to see, whatever the machine has.
ModbusDeviceSources fakeSources(int adapters, const QStringList &ports)
{
    // Each lambda captures its value by copy, so the sources stay valid after the caller's
    // arguments are gone.
    ModbusDeviceSources sources;
    sources.adapterCount = [adapters] { return adapters; };
    sources.serialPortNames = [ports] { return ports; };
    return sources;
}

const QStringList s_twoPorts{QStringLiteral("ttyFake0"), QStringLiteral("ttyFake1")};

template<class T> T *field(QDialog &dialog, const char *name)
{
    // A missing or renamed widget ends the run through qFatal, instead of letting a test
    // dereference a null pointer.
    T *widget = dialog.findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

QComboBox *combo(QDialog &dialog, const char *name)
{
    return field<QComboBox>(dialog, name);
}

void chooseType(QDialog &dialog, const QString &type)
{
    QComboBox *types = combo(dialog, "comboBox_deviceType");
    // Selects by visible text. A text not in the list gives findText -1, which clears the
    // selection.
    types->setCurrentIndex(types->findText(type));
}

void pressOk(QDialog &dialog)
{
    field<QPushButton>(dialog, "pushButton_ok")->click();
}

// Widgets that the device type shows or hides.
const QStringList s_switchedWidgets{
        "label_deviceIndex", "comboBox_deviceIndex", "label_serialport", "comboBox_serialport",
        "label_baudRate",    "comboBox_spBaudRate",  "label_dataBits",   "comboBox_spDataBits",
        "label_stopBits",    "comboBox_spStopBits",  "label_parity",     "comboBox_spParity",
        "label_ip",          "lineEdit_ip",          "label_port",       "spinBox_port"};

const QStringList s_lineSettings{
        "label_baudRate", "comboBox_spBaudRate", "label_dataBits", "comboBox_spDataBits",
        "label_stopBits", "comboBox_spStopBits", "label_parity",   "comboBox_spParity"};

QStringList visibleSwitchedWidgets(QDialog &dialog)
{
    QStringList visible;
    for (const QString &name : s_switchedWidgets) {
        // isVisibleTo(&dialog) is used because the dialog is never shown, so isVisible would be
        // false for every widget. The result keeps the order of s_switchedWidgets, which the
        // expected lists in typeSwitch_data follow.
        if (dialog.findChild<QWidget *>(name)->isVisibleTo(&dialog))
            visible.append(name);
    }
    return visible;
}

QStringList itemTexts(QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}

} // namespace

void tst_ModbusDeviceDialog::initTestCase()
{
    // Stops the run if the temporary directory could not be created, before any path is redirected
    // to it.
    QVERIFY(m_dir.isValid());
    QDir::setCurrent(m_dir.path());
    SysConfig::getInstance().setPath(m_dir.path());
}

// Every test starts from the configuration a first run has.
void tst_ModbusDeviceDialog::init()
{
    // A default-built JsonConfig holds the first-run values. Each field the dialog reads is copied
    // back, because SysConfig is one shared instance that earlier tests change.
    const JsonConfig defaults;
    SysConfig &config = SysConfig::getInstance();
    config.type = defaults.type;
    config.devNo = defaults.devNo;
    config.port = defaults.port;
    config.baudRate = defaults.baudRate;
    config.dataBit = defaults.dataBit;
    config.stopBit = defaults.stopBit;
    config.parity = defaults.parity;
    config.ip = defaults.ip;
    config.nIpport = defaults.nIpport;
    config.bAutoScan = defaults.bAutoScan;
    config.nStartAddr = defaults.nStartAddr;
    config.nStopAddr = defaults.nStopAddr;
}

void tst_ModbusDeviceDialog::form()
{
    // No adapters and no ports, so only the fixed lists and defaults are checked.
    ModbusDeviceDialog dialog(fakeSources(0, {}));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("通信设置"));
    QCOMPARE(itemTexts(combo(dialog, "comboBox_deviceType")),
             QStringList({s_adapter, s_serial, s_network}));

    QComboBox *bauds = combo(dialog, "comboBox_spBaudRate");
    QCOMPARE(itemTexts(bauds),
             QStringList({"  9600bps", " 19200bps", " 38400bps", " 57600bps", "115200bps",
                          "256000bps", "500000bps", "1000000bps", "1500000bps"}));
    QCOMPARE(bauds->currentText(), QStringLiteral("115200bps"));

    QCOMPARE(combo(dialog, "comboBox_spDataBits")->currentText(), QStringLiteral("8"));
    QCOMPARE(itemTexts(combo(dialog, "comboBox_spStopBits")), QStringList({"1", "1.5", "2"}));
    QCOMPARE(itemTexts(combo(dialog, "comboBox_spParity")),
             QStringList({"无校验", "奇校验", "偶校验"}));

    // Port 65536 would wrap to 0 in the device.
    QSpinBox *port = field<QSpinBox>(dialog, "spinBox_port");
    QCOMPARE(port->minimum(), 1);
    QCOMPARE(port->maximum(), 65535);
    QCOMPARE(port->value(), 502);
    QCOMPARE(field<QSpinBox>(dialog, "spinBox_startAddr")->maximum(), 247);
    QCOMPARE(field<QSpinBox>(dialog, "spinBox_stopAddr")->maximum(), 247);
    // Building the dialog must not build a device; that happens only on OK.
    QVERIFY(dialog.m_pDevice == nullptr);
}

// Without a seam the dialog lists what the adapter library and the system see.
void tst_ModbusDeviceDialog::systemSources()
{
    // With no sources given, the counts come from KelmarinModbusDevice and QextSerialPort on this
    // machine. The test only requires the lists to match them, whatever they hold.
    ModbusDeviceDialog dialog;
    QCOMPARE(combo(dialog, "comboBox_deviceIndex")->count(),
             KelmarinModbusDevice::availableDeviceCount());
    chooseType(dialog, s_serial);
    QCOMPARE(itemTexts(combo(dialog, "comboBox_serialport")), QextSerialPort::availablePortNames());
}

void tst_ModbusDeviceDialog::baudFromConfiguration_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("deviceBaud");

    QTest::newRow("115200") << "115200bps"
                            << "115200bps" << 115200;
    QTest::newRow("9600 with its blanks") << "  9600bps"
                                          << "  9600bps" << 9600;
    QTest::newRow("1500000") << "1500000bps"
                             << "1500000bps" << 1500000;
    // A stored text must match an entry exactly, blanks included. '9600bps', '19200' and '' find
    // nothing, so both the list and the device keep 115200.
    QTest::newRow("9600 without blanks") << "9600bps"
                                         << "115200bps" << 115200;
    QTest::newRow("bare number") << "19200"
                                 << "115200bps" << 115200;
    QTest::newRow("empty") << ""
                           << "115200bps" << 115200;
}

void tst_ModbusDeviceDialog::baudFromConfiguration()
{
    QFETCH(QString, stored);
    QFETCH(QString, selected);
    QFETCH(int, deviceBaud);

    // The serial type with two fake ports lets OK build a device, so the speed can be checked on
    // the device as well as in the list.
    SysConfig::getInstance().type = s_serial;
    SysConfig::getInstance().baudRate = stored;
    ModbusDeviceDialog dialog(fakeSources(0, s_twoPorts));
    QCOMPARE(combo(dialog, "comboBox_spBaudRate")->currentText(), selected);

    pressOk(dialog);
    // The test takes ownership of the device built on OK and deletes it at the end of the scope.
    std::unique_ptr<AbstractModbusDevice> device(dialog.m_pDevice);
    QVERIFY(device);
    QCOMPARE(device->baudRate(), deviceBaud);
}

void tst_ModbusDeviceDialog::listsFromConfiguration_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("selected");

    const QString data = QStringLiteral("comboBox_spDataBits");
    const QString stop = QStringLiteral("comboBox_spStopBits");
    const QString parity = QStringLiteral("comboBox_spParity");
    const QString types = QStringLiteral("comboBox_deviceType");
    const QString adapters = QStringLiteral("comboBox_deviceIndex");
    const QString ports = QStringLiteral("comboBox_serialport");

    // key names the SysConfig field that is set to stored; list is the combo box whose current
    // text must then equal selected.
    QTest::newRow("data bits") << s_adapter << "dataBit"
                               << "7" << data << "7";
    QTest::newRow("data bits unknown") << s_adapter << "dataBit"
                                       << "9" << data << "8";
    QTest::newRow("stop bits") << s_adapter << "stopBit"
                               << "2" << stop << "2";
    QTest::newRow("stop bits unknown") << s_adapter << "stopBit"
                                       << "3" << stop << "1";
    QTest::newRow("parity") << s_adapter << "parity"
                            << "偶校验" << parity << "偶校验";
    QTest::newRow("parity unknown") << s_adapter << "parity"
                                    << "No verification" << parity << "无校验";
    QTest::newRow("serial type") << s_serial << "type" << s_serial << types << s_serial;
    QTest::newRow("network type") << s_network << "type" << s_network << types << s_network;
    // An unknown type leaves the first entry, the adapter type, selected.
    QTest::newRow("type unknown") << "USB"
                                  << "type"
                                  << "USB" << types << s_adapter;
    QTest::newRow("adapter number") << s_adapter << "devNo"
                                    << "1" << adapters << "1";
    // With two fake adapters the list holds '0' and '1', so '7' is unknown and the first entry
    // stays.
    QTest::newRow("adapter number unknown") << s_adapter << "devNo"
                                            << "7" << adapters << "0";
    QTest::newRow("serial port") << s_serial << "port"
                                 << "ttyFake1" << ports << "ttyFake1";
    QTest::newRow("serial port unknown") << s_serial << "port"
                                         << "COM3" << ports << "ttyFake0";
}

// Lists take their stored entry by its text; a text not in the list changes nothing.
void tst_ModbusDeviceDialog::listsFromConfiguration()
{
    QFETCH(QString, type);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, list);
    QFETCH(QString, selected);

    // Maps each key to a pointer to a SysConfig member, so one row can set any of these six string
    // fields.
    const QMap<QString, QString SysConfig::*> members{
            {"type", &SysConfig::type},       {"devNo", &SysConfig::devNo},
            {"port", &SysConfig::port},       {"dataBit", &SysConfig::dataBit},
            {"stopBit", &SysConfig::stopBit}, {"parity", &SysConfig::parity}};
    SysConfig &config = SysConfig::getInstance();
    config.type = type;
    config.*members.value(key) = stored;

    // Two adapters and two ports give the adapter and port lists entries that a stored text can
    // match.
    ModbusDeviceDialog dialog(fakeSources(2, s_twoPorts));
    QCOMPARE(combo(dialog, qPrintable(list))->currentText(), selected);
}

void tst_ModbusDeviceDialog::fieldsFromConfiguration()
{
    SysConfig &config = SysConfig::getInstance();
    // Every value differs from the init defaults, so each read-back proves the dialog took it from
    // SysConfig.
    config.ip = QStringLiteral("192.168.10.20");
    config.nIpport = 1502;
    config.bAutoScan = false;
    config.nStartAddr = 3;
    config.nStopAddr = 40;

    ModbusDeviceDialog dialog(fakeSources(0, {}));
    QCOMPARE(field<QLineEdit>(dialog, "lineEdit_ip")->text(), QStringLiteral("192.168.10.20"));
    QCOMPARE(field<QSpinBox>(dialog, "spinBox_port")->value(), 1502);
    QCOMPARE(field<QCheckBox>(dialog, "checkBox_autoScan")->isChecked(), false);
    QCOMPARE(field<QSpinBox>(dialog, "spinBox_startAddr")->value(), 3);
    QCOMPARE(field<QSpinBox>(dialog, "spinBox_stopAddr")->value(), 40);

    // No port stored yet (0) keeps the usual one.
    config.nIpport = 0;
    ModbusDeviceDialog fresh(fakeSources(0, {}));
    QCOMPARE(field<QSpinBox>(fresh, "spinBox_port")->value(), 502);
}

void tst_ModbusDeviceDialog::typeSwitch_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("visible");

    // Adapter and serial types show their own selector plus the shared line settings; the network
    // type shows only address and port.
    const QStringList adapter =
            QStringList{"label_deviceIndex", "comboBox_deviceIndex"} + s_lineSettings;
    const QStringList serial =
            QStringList{"label_serialport", "comboBox_serialport"} + s_lineSettings;
    const QStringList network{"label_ip", "lineEdit_ip", "label_port", "spinBox_port"};

    QTest::newRow("network to adapter") << s_network << s_adapter << adapter;
    QTest::newRow("network to serial") << s_network << s_serial << serial;
    QTest::newRow("adapter to network") << s_adapter << s_network << network;
    QTest::newRow("serial to network") << s_serial << s_network << network;
    QTest::newRow("serial to adapter") << s_serial << s_adapter << adapter;
}

void tst_ModbusDeviceDialog::typeSwitch()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, visible);

    SysConfig::getInstance().type = from;
    ModbusDeviceDialog dialog(fakeSources(2, s_twoPorts));
    // Moves the speed away from 115200 first, so finding 115200 after the switch proves the list
    // was rebuilt.
    combo(dialog, "comboBox_spBaudRate")->setCurrentIndex(0);
    chooseType(dialog, to);

    QCOMPARE(visibleSwitchedWidgets(dialog), visible);
    // Two fake adapters give an index list of 0 and 1, in order.
    if (to == s_adapter)
        QCOMPARE(itemTexts(combo(dialog, "comboBox_deviceIndex")), QStringList({"0", "1"}));
    if (to == s_serial)
        QCOMPARE(itemTexts(combo(dialog, "comboBox_serialport")), s_twoPorts);
    if (to != s_network) // the speed list is rebuilt
        QCOMPARE(combo(dialog, "comboBox_spBaudRate")->currentText(), QStringLiteral("115200bps"));
}

void tst_ModbusDeviceDialog::missingChoice_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    QTest::newRow("no adapter") << s_adapter << ""
                                << "提示"
                                << "请你选择设备号";
    QTest::newRow("no serial port") << s_serial << ""
                                    << "提示"
                                    << "请你选择串口";
    // Address errors show their box with an empty title, unlike the two rows where a choice is
    // missing. Both a part above 255 and an address of three parts are refused.
    QTest::newRow("address out of range") << s_network << "192.168.1.300"
                                          << ""
                                          << "输入有误！请检查输入IP和port";
    QTest::newRow("address incomplete") << s_network << "10.0.1"
                                        << ""
                                        << "输入有误！请检查输入IP和port";
    // Zero padding alone is allowed, as networkAddressIsDecimal shows, but each part is still
    // checked as a number, and 256 is out of range.
    QTest::newRow("padded part out of range") << s_network << "192.168.001.256"
                                              << ""
                                              << "输入有误！请检查输入IP和port";
}

// The choices are remembered even when no device can be built, and the dialog stays open.
void tst_ModbusDeviceDialog::missingChoice()
{
    QFETCH(QString, type);
    QFETCH(QString, ip);
    QFETCH(QString, title);
    QFETCH(QString, text);

    // No adapters and no ports, so the adapter and serial types have nothing selected and OK
    // cannot build a device.
    ModbusDeviceDialog dialog(fakeSources(0, {}));
    chooseType(dialog, type);
    // Each of these values differs from the init defaults, so the config checks below prove the
    // dialog saved them before refusing.
    field<QLineEdit>(dialog, "lineEdit_ip")->setText(ip);
    field<QSpinBox>(dialog, "spinBox_port")->setValue(1502);
    combo(dialog, "comboBox_spStopBits")->setCurrentIndex(2);
    field<QCheckBox>(dialog, "checkBox_autoScan")->setChecked(false);
    field<QSpinBox>(dialog, "spinBox_stopAddr")->setValue(30);

    // The answerer is set to accept the box that OK raises, so pressOk returns instead of blocking
    // on it.
    ModalAnswerer answerer;
    answerer.accept();
    pressOk(dialog);

    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    // Exactly one box appears for a refused OK.
    QCOMPARE(answerer.shown().size(), 1);
    QCOMPARE(answerer.shown().at(0).className, QStringLiteral("QMessageBox"));
    QCOMPARE(answerer.shown().at(0).title, title);
    QCOMPARE(answerer.shown().at(0).text, text);
    QVERIFY(dialog.m_pDevice == nullptr);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));

    const SysConfig &config = SysConfig::getInstance();
    QCOMPARE(config.type, type);
    QCOMPARE(config.stopBit, QStringLiteral("2"));
    // The address is saved as typed, even when it is invalid.
    QCOMPARE(config.ip, field<QLineEdit>(dialog, "lineEdit_ip")->text());
    QCOMPARE(config.nIpport, 1502);
    QCOMPARE(config.bAutoScan, false);
    QCOMPARE(config.nStopAddr, 30);
}

void tst_ModbusDeviceDialog::lineSettings_data()
{
    QTest::addColumn<QString>("dataBits");
    QTest::addColumn<QString>("stopBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("expectedData");
    QTest::addColumn<int>("expectedStop");

    // A pair that does not go together is refused whole: the device keeps 8+1.
    QTest::newRow("5 data, 2 stop: pair refused")
            << "5"
            << "2" << 1 << int(ModbusData8) << int(ModbusStop1);
    // Accepted pairs reach the device as chosen. Parity is chosen by list index and must arrive as
    // that same value.
    QTest::newRow("5 data, 1.5 stop") << "5"
                                      << "1.5" << 0 << int(ModbusData5) << int(ModbusStop1_5);
    QTest::newRow("7 data, 2 stop") << "7"
                                    << "2" << 2 << int(ModbusData7) << int(ModbusStop2);
    QTest::newRow("8 data, 1.5 stop: pair refused")
            << "8"
            << "1.5" << 2 << int(ModbusData8) << int(ModbusStop1);
}

void tst_ModbusDeviceDialog::lineSettings()
{
    QFETCH(QString, dataBits);
    QFETCH(QString, stopBits);
    QFETCH(int, parity);
    QFETCH(int, expectedData);
    QFETCH(int, expectedStop);

    ModbusDeviceDialog dialog(fakeSources(0, s_twoPorts));
    // The serial type with two fake ports, so OK can build a device.
    chooseType(dialog, s_serial);
    combo(dialog, "comboBox_spDataBits")->setCurrentText(dataBits);
    combo(dialog, "comboBox_spStopBits")->setCurrentText(stopBits);
    combo(dialog, "comboBox_spParity")->setCurrentIndex(parity);
    pressOk(dialog);

    std::unique_ptr<AbstractModbusDevice> device(dialog.m_pDevice);
    QVERIFY(device);
    QCOMPARE(int(device->dataBits()), expectedData);
    QCOMPARE(int(device->stopBits()), expectedStop);
    QCOMPARE(int(device->parityBits()), parity);
}

// The main window's way: a modal run that the user fills in and confirms.
void tst_ModbusDeviceDialog::serialDeviceThroughModalRun()
{
    // Runs the dialog with exec; the answerer's callback fills it in while it is modal.
    ModbusDeviceDialog dialog(fakeSources(0, s_twoPorts));
    ModalAnswerer answerer;
    answerer.answerWith("choose the second port at 19200", [](QWidget *widget) {
        // Returns false for any modal widget other than a ModbusDeviceDialog, so only the dialog
        // gets this answer.
        auto *shown = qobject_cast<ModbusDeviceDialog *>(widget);
        if (!shown)
            return false;
        chooseType(*shown, s_serial);
        combo(*shown, "comboBox_serialport")->setCurrentIndex(1);
        // The speed is picked by its padded text, exactly as the list shows it.
        combo(*shown, "comboBox_spBaudRate")->setCurrentText(QStringLiteral(" 19200bps"));
        field<QSpinBox>(*shown, "spinBox_startAddr")->setValue(2);
        field<QSpinBox>(*shown, "spinBox_stopAddr")->setValue(12);
        pressOk(*shown);
        return true;
    });

    // exec returns Accepted only because the callback pressed OK inside the modal run.
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));

    std::unique_ptr<AbstractModbusDevice> device(dialog.m_pDevice);
    auto *serial = qobject_cast<ExtSerialPortModbusDevice *>(device.get());
    QVERIFY(serial);
    QCOMPARE(serial->serialPort(), QStringLiteral("ttyFake1"));
    QCOMPARE(serial->baudRate(), 19200);
    // The device comes back closed and without a parent, so the caller owns it and opens it.
    QVERIFY(!serial->isOpen());
    QVERIFY(!serial->parent());
    // The auto-scan flag and address range stay on the dialog for its caller; auto-scan keeps its
    // default of on.
    QCOMPARE(dialog.m_bAutoScan, true);
    QCOMPARE(dialog.m_nStartAddr, 2);
    QCOMPARE(dialog.m_nStopAddr, 12);
    // The chosen port and the padded speed text are written back to SysConfig.
    QCOMPARE(SysConfig::getInstance().port, QStringLiteral("ttyFake1"));
    QCOMPARE(SysConfig::getInstance().baudRate, QStringLiteral(" 19200bps"));
}

void tst_ModbusDeviceDialog::adapterDevice()
{
    ModbusDeviceDialog dialog(fakeSources(3, {}));
    chooseType(dialog, s_adapter);
    // The third of three fake adapters; the device index equals the list position.
    combo(dialog, "comboBox_deviceIndex")->setCurrentIndex(2);
    combo(dialog, "comboBox_spBaudRate")->setCurrentText(QStringLiteral("1000000bps"));
    pressOk(dialog);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    std::unique_ptr<AbstractModbusDevice> device(dialog.m_pDevice);
    auto *adapter = qobject_cast<KelmarinModbusDevice *>(device.get());
    QVERIFY(adapter);
    QCOMPARE(adapter->deviceIndex(), 2);
    QCOMPARE(adapter->baudRate(), 1000000);
    QVERIFY(!adapter->isOpen());
    // The adapter number is saved as text.
    QCOMPARE(SysConfig::getInstance().devNo, QStringLiteral("2"));
}

void tst_ModbusDeviceDialog::cancelLeavesNoDevice()
{
    ModbusDeviceDialog dialog(fakeSources(2, s_twoPorts));
    chooseType(dialog, s_serial);
    field<QSpinBox>(dialog, "spinBox_stopAddr")->setValue(99);
    // Cancel saves nothing: SysConfig keeps the init defaults, the adapter type and stop address
    // 10, despite the type and stop address changed above.
    field<QPushButton>(dialog, "pushButton_cancel")->click();

    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.m_pDevice == nullptr);
    QCOMPARE(SysConfig::getInstance().type, s_adapter);
    QCOMPARE(SysConfig::getInstance().nStopAddr, 10);
}

void tst_ModbusDeviceDialog::networkAddressIsDecimal_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("host");

    QTest::newRow("plain") << "192.168.1.10"
                           << "192.168.1.10";
    // A host-address parser reads "010" as octal 8 and refuses "009".
    QTest::newRow("parts padded with zeros") << "192.168.001.010"
                                             << "192.168.1.10";
    // Zero-padded parts come out without padding, including 008 and 009, which an octal reading
    // would refuse.
    QTest::newRow("padded 8 and 9") << "010.000.008.009"
                                    << "10.0.8.9";
}

// The device gets the address as the user reads it in the field.
void tst_ModbusDeviceDialog::networkAddressIsDecimal()
{
    QFETCH(QString, typed);
    QFETCH(QString, host);

    ModbusDeviceDialog dialog(fakeSources(0, {}));
    chooseType(dialog, s_network);
    field<QLineEdit>(dialog, "lineEdit_ip")->setText(typed);
    ModalAnswerer answerer;
    pressOk(dialog);

    // Any failure the answerer recorded while OK ran fails the test.
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    std::unique_ptr<AbstractModbusDevice> device(dialog.m_pDevice);
    auto *tcp = qobject_cast<TcpModbusDevice *>(device.get());
    QVERIFY(tcp);
    QCOMPARE(tcp->host(), host);
    // SysConfig keeps the address as typed, padding included, while the device gets the decimal
    // form.
    QCOMPARE(SysConfig::getInstance().ip, typed);
}

void tst_ModbusDeviceDialog::networkDeviceReachesSimulatedDrive()
{
    SimBus bus;
    // One simulated drive at address 1 whose input 0 holds 0x1234, served over TCP on the port
    // that server.port() reports.
    bus.addDrive(1)->setInput(0, 0x1234);
    SimTcpServer server(&bus);
    QVERIFY2(server.start(), qPrintable(server.errorString()));

    ModbusDeviceDialog dialog(fakeSources(0, {}));
    chooseType(dialog, s_network);
    field<QLineEdit>(dialog, "lineEdit_ip")->setText(QStringLiteral("127.0.0.1"));
    // The server's port goes into the dialog's field and must come out both on the device and in
    // SysConfig.
    field<QSpinBox>(dialog, "spinBox_port")->setValue(server.port());
    pressOk(dialog);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    std::unique_ptr<AbstractModbusDevice> device(dialog.m_pDevice);
    auto *tcp = qobject_cast<TcpModbusDevice *>(device.get());
    QVERIFY(tcp);
    QCOMPARE(tcp->host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(tcp->port(), int(server.port()));
    QVERIFY(!tcp->isOpen());
    QCOMPARE(SysConfig::getInstance().type, s_network);
    QCOMPARE(SysConfig::getInstance().nIpport, int(server.port()));

    // The dialog leaves the device closed, so the test opens it before talking to the drive.
    QVERIFY(tcp->open());
    DataFrame request;
    request.datas = QByteArray::fromHex("010400000001");
    Algorithm::AppendCRC16(request.datas);
    QVERIFY(tcp->sendFrame(request, 1000));
    DataFrame reply;
    QVERIFY(tcp->recvFrame(reply, 5000));
    // Only the first five bytes are compared, so the check does not depend on how the reply ends;
    // they must carry the 0x1234 set on the drive.
    QCOMPARE(reply.datas.left(5), QByteArray::fromHex("0104021234"));
    tcp->close();
}

QTEST_MAIN(tst_ModbusDeviceDialog)
#include "tst_modbusdevicedialog.moc"
