#ifndef BOOTLOADEROPERATIONS_H
#define BOOTLOADEROPERATIONS_H

#include "abstractmotoroperation.h"

// Switches between the drive's software layers, and the serial number as the
// application-side loader holds it. The switches restart the drive instead of
// answering, so they are reboot-type; the grab is a probe sent while the drive
// starts.

class OPCRAFT_EXPORT ChangeToUpdateModeOperation : public AbstractMotorRebootOperation
{
    Q_OBJECT
public:
    explicit ChangeToUpdateModeOperation(QObject *parent = nullptr);
};

class OPCRAFT_EXPORT JumpToUplayerOperation : public AbstractMotorRebootOperation
{
    Q_OBJECT
public:
    explicit JumpToUplayerOperation(QObject *parent = nullptr);
};

class OPCRAFT_EXPORT ResetOperationOnBootloader : public AbstractMotorRebootOperation
{
    Q_OBJECT
public:
    explicit ResetOperationOnBootloader(QObject *parent = nullptr);
};

class OPCRAFT_EXPORT GrabIntoBootloaderOperation : public AbstractOperationWithoutResponse
{
    Q_OBJECT
public:
    explicit GrabIntoBootloaderOperation(QObject *parent = nullptr);
    GrabIntoBootloaderOperation(int nAckTimeout, int nErrCodeForTimeout, QObject *parent = nullptr);
};

class OPCRAFT_EXPORT WriteSerialNumberOnIAPAPP : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit WriteSerialNumberOnIAPAPP(QObject *parent = nullptr);

    virtual void setSerialNumber(unsigned int nSerialNumber);

protected:
    unsigned int serialNumber = 0;
};

class OPCRAFT_EXPORT ReadSerialNumberOnIAPAPP : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit ReadSerialNumberOnIAPAPP(QObject *parent = nullptr);

    int getSerialNumber() const { return serialNumber; }

protected:
    std::atomic<int> serialNumber{-1};
};

#endif // BOOTLOADEROPERATIONS_H
