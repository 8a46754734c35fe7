#ifndef FAKELINE_H
#define FAKELINE_H

#include "simbus.h"

#include <QByteArray>

// A bus on a clock the test moves by hand.
struct FakeLine
{
    SimBus bus;
    qint64 now = 1000000;

    FakeLine()
    {
        bus.setClock([this] { return now; });
    }
    // Writes a request and reads what came back one second later.
    QByteArray transact(const QByteArray &request)
    {
        bus.write(request);
        now += 1000000;
        return bus.read(1 << 16);
    }
    qint64 wireUs(int chars, int bits, int baud) const
    {
        return (qint64(chars) * bits * 1000000 + baud / 2) / baud;
    }
};

#endif // FAKELINE_H
