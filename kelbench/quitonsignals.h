#ifndef QUITONSIGNALS_H
#define QUITONSIGNALS_H

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a normal end of the event loop, so the
// program shuts down as when its window is closed. The handler only writes a
// byte into a pipe; a socket notifier reads it on the owner's thread. One
// instance at a time; the previous actions come back with its destruction.
class QuitOnSignals : public QObject
{
    Q_OBJECT
public:
    explicit QuitOnSignals(QObject *parent = nullptr);
    ~QuitOnSignals() override;

    bool isActive() const { return m_pNotifier != nullptr; }

private:
    void onSignalByte();

    QSocketNotifier *m_pNotifier = nullptr;
};

#endif // QUITONSIGNALS_H
