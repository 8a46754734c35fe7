/*
 * Builds the PortSettings carried by each data-driven serial test row, and registers PortSettings
 * as a metatype so QTest columns can hold it. Fields other than the five given keep their
 * default-constructed values.
 */
#ifndef PORTSETTINGSROWS_H
#define PORTSETTINGSROWS_H

#include "qextserialbase.h"

#include <QMetaType>

Q_DECLARE_METATYPE(PortSettings)

// Port settings for a test row.
inline PortSettings line(BaudRateType rate, DataBitsType data, ParityType parity, StopBitsType stop,
                         FlowType flow = FLOW_OFF)
{
    PortSettings settings;
    settings.BaudRate = rate;
    settings.DataBits = data;
    settings.Parity = parity;
    settings.StopBits = stop;
    settings.FlowControl = flow;
    return settings;
}

#endif // PORTSETTINGSROWS_H
