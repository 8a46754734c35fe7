/*
 * Runs the connection dialog. The device type combo decides which fields show and refills the
 * adapter, serial port and baud rate lists, and OK turns the chosen settings into an unopened
 * AbstractModbusDevice. Choices are remembered in the SysConfig singleton by entry text: they are
 * loaded once at construction and stored on every OK, even when the input is then refused. Combo
 * indexes map straight onto data: adapter entries are the adapter indexes, and m_serialPorts and
 * m_baudRates run parallel to their combos. ModbusDeviceSources supplies the adapter count and the
 * port names, so the lists need not come from the system.
 */
#include "modbusdevicedialog.h"
#include "ui_modbusdevicedialog.h"

#include "extserialportmodbusdevice.h"
#include "kelmarinmodbusdevice.h"
#include "qextserialport.h"
#include "sysconfig.h"
#include "tcpmodbusdevice.h"

#include <QMessageBox>

namespace {

// The default below must be one of these rates. Otherwise indexOf yields -1, no rate is selected,
// and OK refuses line devices.
const int s_baudRates[] = {9600, 19200, 38400, 57600, 115200, 256000, 500000, 1000000, 1500000};
const int s_defaultBaudRate = 115200;

// Selects the entry with exactly this text; any other text changes nothing.
void selectText(QComboBox *box, const QString &text)
{
    const int index = box->findText(text, Qt::MatchExactly);
    if (index >= 0)
        box->setCurrentIndex(index);
}

// The address in its plain dotted-decimal form ("192.168.1.10"), or empty
// when the text is no IPv4 address. The field pads parts with zeros, and a
// host-address parser reads "010" as octal (8): each part is read as decimal.
QString plainIPv4(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return QString();
    QStringList plain;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return QString();
        int value = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return QString();
            // At most three digits are accepted, so value stays below 1000 before the 255 check.
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > 255)
            return QString();
        plain << QString::number(value);
    }
    return plain.join(QLatin1Char('.'));
}

} // namespace

ModbusDeviceSources ModbusDeviceSources::system()
{
    ModbusDeviceSources sources;
    // The static count is wrapped in a lambda, while the port list uses the function itself.
    sources.adapterCount = [] { return KelmarinModbusDevice::availableDeviceCount(); };
    sources.serialPortNames = &QextSerialPort::availablePortNames;
    return sources;
}

ModbusDeviceDialog::ModbusDeviceDialog(QWidget *parent)
    : ModbusDeviceDialog(ModbusDeviceSources::system(), parent)
{ }

ModbusDeviceDialog::ModbusDeviceDialog(const ModbusDeviceSources &sources, QWidget *parent)
    : QDialog(parent), ui(new Ui::ModbusDeviceDialog), m_sources(sources)
{
    ui->setupUi(this);
    // Called by hand because the type signal fires only on a change. The initial type's fields and
    // lists must be set up before loadConfiguration selects remembered entries, and selecting the
    // type that is already current emits nothing.
    on_comboBox_deviceType_currentIndexChanged(ui->comboBox_deviceType->currentIndex());
    loadConfiguration();
}

ModbusDeviceDialog::~ModbusDeviceDialog()
{
    delete ui;
}

void ModbusDeviceDialog::on_comboBox_deviceType_currentIndexChanged(int index)
{
    // Any index other than the adapter and serial types shows the network fields.
    const bool adapter = index == AdapterType;
    const bool serial = index == SerialType;
    ui->label_deviceIndex->setVisible(adapter);
    ui->comboBox_deviceIndex->setVisible(adapter);
    ui->label_serialport->setVisible(serial);
    ui->comboBox_serialport->setVisible(serial);
    setLineSettingsVisible(adapter || serial);
    setNetworkFieldsVisible(!adapter && !serial);

    if (adapter)
        InitKelmarinDeviceList();
    if (serial)
        InitSerialPortList();
    // Each switch to a line type refills the rates and selects the default, discarding the
    // previous rate choice.
    if (adapter || serial)
        InitSerialPortBaudRateList(0);
}

void ModbusDeviceDialog::on_pushButton_ok_clicked()
{
    // Stored before validation, so the inputs are remembered even when no device is built and the
    // dialog stays open.
    storeConfiguration();

    const int type = ui->comboBox_deviceType->currentIndex();
    AbstractModbusDevice *device = (type == AdapterType || type == SerialType)
            ? createLineDevice(type)
            : createNetworkDevice();
    // A refused input leaves m_pDevice and the scan settings unchanged and keeps the dialog open.
    if (!device)
        return;

    m_pDevice = device;
    m_bAutoScan = ui->checkBox_autoScan->isChecked();
    m_nStartAddr = ui->spinBox_startAddr->value();
    m_nStopAddr = ui->spinBox_stopAddr->value();
    accept();
}

void ModbusDeviceDialog::InitKelmarinDeviceList()
{
    ui->comboBox_deviceIndex->clear();
    // Entries are "0" to count-1, so a selected combo index is also the adapter index; a missing
    // count function gives an empty list.
    const int count = m_sources.adapterCount ? m_sources.adapterCount() : 0;
    for (int i = 0; i < count; ++i)
        ui->comboBox_deviceIndex->addItem(QString::number(i));
}

void ModbusDeviceDialog::InitSerialPortList()
{
    ui->comboBox_serialport->clear();
    // Kept in the same order as the combo, so createLineDevice can map the selected index back to
    // a port name.
    m_serialPorts = m_sources.serialPortNames ? m_sources.serialPortNames() : QStringList();
    ui->comboBox_serialport->addItems(m_serialPorts);
}

void ModbusDeviceDialog::InitSerialPortBaudRateList(int)
{
    ui->comboBox_spBaudRate->clear();
    m_baudRates.clear();
    for (const int baud : s_baudRates) {
        m_baudRates.append(baud);
        // The rate is right-aligned in six characters, so 9600 becomes "  9600bps" and 1000000 has
        // no padding. This text is what the configuration stores and matches exactly on load.
        ui->comboBox_spBaudRate->addItem(tr("%1bps").arg(baud, 6, 10, QLatin1Char(' ')));
    }
    ui->comboBox_spBaudRate->setCurrentIndex(m_baudRates.indexOf(s_defaultBaudRate));
}

bool ModbusDeviceDialog::cheakQStringIP(const QString &text)
{
    return !plainIPv4(text).isEmpty();
}

// The lists remembered by their entry text, in the order they are restored:
// the device type first, since choosing it refills the other lists.
QVector<QPair<QComboBox *, QString SysConfig::*>> ModbusDeviceDialog::rememberedLists() const
{
    return {{ui->comboBox_deviceType, &SysConfig::type},
            {ui->comboBox_deviceIndex, &SysConfig::devNo},
            {ui->comboBox_serialport, &SysConfig::port},
            {ui->comboBox_spBaudRate, &SysConfig::baudRate},
            {ui->comboBox_spDataBits, &SysConfig::dataBit},
            {ui->comboBox_spStopBits, &SysConfig::stopBit},
            {ui->comboBox_spParity, &SysConfig::parity}};
}

void ModbusDeviceDialog::loadConfiguration()
{
    const SysConfig &config = SysConfig::getInstance();
    for (const auto &list : rememberedLists())
        selectText(list.first, config.*list.second);
    // An empty stored address keeps the form's default.
    if (!config.ip.isEmpty())
        ui->lineEdit_ip->setText(config.ip);
    // Port 0 (nothing stored yet) or out of range keeps the form's default.
    if (config.nIpport >= ui->spinBox_port->minimum() &&
        config.nIpport <= ui->spinBox_port->maximum())
        ui->spinBox_port->setValue(config.nIpport);
    ui->checkBox_autoScan->setChecked(config.bAutoScan);
    ui->spinBox_startAddr->setValue(config.nStartAddr);
    ui->spinBox_stopAddr->setValue(config.nStopAddr);
}

void ModbusDeviceDialog::storeConfiguration() const
{
    SysConfig &config = SysConfig::getInstance();
    for (const auto &list : rememberedLists())
        config.*list.second = list.first->currentText();
    config.bAutoScan = ui->checkBox_autoScan->isChecked();
    config.nStartAddr = ui->spinBox_startAddr->value();
    config.nStopAddr = ui->spinBox_stopAddr->value();
    config.ip = ui->lineEdit_ip->text();
    config.nIpport = ui->spinBox_port->value();
}

void ModbusDeviceDialog::setLineSettingsVisible(bool visible)
{
    const QList<QWidget *> widgets{ui->label_baudRate, ui->comboBox_spBaudRate,
                                   ui->label_dataBits, ui->comboBox_spDataBits,
                                   ui->label_stopBits, ui->comboBox_spStopBits,
                                   ui->label_parity,   ui->comboBox_spParity};
    for (QWidget *widget : widgets)
        widget->setVisible(visible);
}

void ModbusDeviceDialog::setNetworkFieldsVisible(bool visible)
{
    ui->label_ip->setVisible(visible);
    ui->lineEdit_ip->setVisible(visible);
    ui->label_port->setVisible(visible);
    ui->spinBox_port->setVisible(visible);
}

AbstractModbusDevice *ModbusDeviceDialog::createLineDevice(int type)
{
    const bool adapter = type == AdapterType;
    // Either combo's index maps to the device: it is the adapter index itself, or a position in
    // m_serialPorts.
    const int index =
            (adapter ? ui->comboBox_deviceIndex : ui->comboBox_serialport)->currentIndex();
    // When no entry is selected (index -1), a notice is shown and nothing is built.
    if (index < 0) {
        tell(adapter ? tr("请你选择设备号") : tr("请你选择串口"));
        return nullptr;
    }
    const int baudIndex = ui->comboBox_spBaudRate->currentIndex();
    if (baudIndex < 0) {
        tell(tr("请你选择波特率"));
        return nullptr;
    }

    const int baud = m_baudRates.at(baudIndex);
    AbstractModbusDevice *device = adapter
            ? static_cast<AbstractModbusDevice *>(new KelmarinModbusDevice(index, baud, nullptr))
            : new ExtSerialPortModbusDevice(m_serialPorts.at(index), baud, nullptr);
    applyLineSettings(device);
    return device;
}

AbstractModbusDevice *ModbusDeviceDialog::createNetworkDevice()
{
    const QString ip = ui->lineEdit_ip->text();
    if (!cheakQStringIP(ip)) {
        QMessageBox::critical(this, QString(), tr("输入有误！请检查输入IP和port"), QMessageBox::Ok);
        return nullptr;
    }
    // The normalised address is passed instead of the typed text, so padded parts are not read as
    // octal.
    return new TcpModbusDevice(plainIPv4(ip), ui->spinBox_port->value(), nullptr);
}

// Data and stop bits change together; a pair that does not go together keeps
// the device's previous values (the device refuses it).
void ModbusDeviceDialog::applyLineSettings(AbstractModbusDevice *device) const
{
    // Combo indexes are cast directly to the enums, so each combo's entry order must match its
    // enum's value order.
    device->setFraming(ModbusDataBits(ui->comboBox_spDataBits->currentIndex()),
                       ModbusStopBits(ui->comboBox_spStopBits->currentIndex()));
    device->setParityBits(ModbusParityBits(ui->comboBox_spParity->currentIndex()));
}

void ModbusDeviceDialog::tell(const QString &text)
{
    QMessageBox::information(this, tr("提示"), text);
}
