#ifndef MODBUSDEVICEDIALOG_H
#define MODBUSDEVICEDIALOG_H

#include "fieldlink_export.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QVector>

#include <functional>

class AbstractModbusDevice;
class QComboBox;
class SysConfig;

namespace Ui {
class ModbusDeviceDialog;
}

// Where the connection dialog finds the USB adapters and serial ports present.
struct FIELDLINK_EXPORT ModbusDeviceSources
{
    std::function<int()> adapterCount;
    std::function<QStringList()> serialPortNames;

    // The adapter library's count and the system's serial ports.
    static ModbusDeviceSources system();
};

// The modal connection dialog: the user picks the transport, its settings and
// the address range to scan. OK remembers the choices in the configuration
// and builds the bus device, unopened, for the caller, who then owns it.
class FIELDLINK_EXPORT ModbusDeviceDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ModbusDeviceDialog(QWidget *parent = nullptr);
    explicit ModbusDeviceDialog(const ModbusDeviceSources &sources, QWidget *parent = nullptr);
    ~ModbusDeviceDialog() override;

    // Set by OK; the dialog never deletes the device.
    AbstractModbusDevice *m_pDevice = nullptr;
    bool m_bAutoScan = false;
    int m_nStartAddr = 0;
    int m_nStopAddr = 0;

    enum DeviceType { AdapterType = 0, SerialType = 1, NetworkType = 2 };

protected slots:
    void on_comboBox_deviceType_currentIndexChanged(int index);
    void on_pushButton_ok_clicked();

protected:
    void InitKelmarinDeviceList();
    void InitSerialPortList();
    void InitSerialPortBaudRateList(int);
    bool cheakQStringIP(const QString &text);

private:
    QVector<QPair<QComboBox *, QString SysConfig::*>> rememberedLists() const;
    void loadConfiguration();
    void storeConfiguration() const;
    void setLineSettingsVisible(bool visible);
    void setNetworkFieldsVisible(bool visible);
    AbstractModbusDevice *createLineDevice(int type);
    AbstractModbusDevice *createNetworkDevice();
    void applyLineSettings(AbstractModbusDevice *device) const;
    void tell(const QString &text);

    Ui::ModbusDeviceDialog *ui;
    ModbusDeviceSources m_sources;
    QStringList m_serialPorts;
    QList<int> m_baudRates;
};

#endif // MODBUSDEVICEDIALOG_H
