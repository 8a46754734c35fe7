/*
 * Constructors and the one setter for the bootloader operations. The three switches take
 * reboot-type runs, where silence after the echo counts as success. The grab is a probe, and its
 * second constructor sets the ack time and the code that silence turns into.
 */
#include "bootloaderoperations.h"

ChangeToUpdateModeOperation::ChangeToUpdateModeOperation(QObject *parent)
    : AbstractMotorRebootOperation(parent)
{ }

JumpToUplayerOperation::JumpToUplayerOperation(QObject *parent)
    : AbstractMotorRebootOperation(parent)
{ }

ResetOperationOnBootloader::ResetOperationOnBootloader(QObject *parent)
    : AbstractMotorRebootOperation(parent)
{ }

GrabIntoBootloaderOperation::GrabIntoBootloaderOperation(QObject *parent)
    : AbstractOperationWithoutResponse(parent)
{ }

GrabIntoBootloaderOperation::GrabIntoBootloaderOperation(int nAckTimeout, int nErrCodeForTimeout,
                                                         QObject *parent)
    : AbstractOperationWithoutResponse(nAckTimeout, nErrCodeForTimeout, parent)
{ }

WriteSerialNumberOnIAPAPP::WriteSerialNumberOnIAPAPP(QObject *parent)
    : AbstractMotorOperation(parent)
{ }

// Only stores the number; nothing is sent here.
void WriteSerialNumberOnIAPAPP::setSerialNumber(unsigned int nSerialNumber)
{
    serialNumber = nSerialNumber;
}

ReadSerialNumberOnIAPAPP::ReadSerialNumberOnIAPAPP(QObject *parent) : AbstractMotorOperation(parent)
{ }
