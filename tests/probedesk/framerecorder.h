#ifndef FRAMERECORDER_H
#define FRAMERECORDER_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QVector>

#include <mutex>

// Records what a ReadySend signal emitted, with the time since start(); the
// auto-send thread emits from its own thread, so recording is locked (by a
// standard mutex, which the thread checker sees).
class FrameRecorder
{
public:
    struct Frame
    {
        QByteArray datas;
        int nTimeoutMS;
        qint64 atMs;
    };

    FrameRecorder() { m_clock.start(); }

    template<class Sender> void listen(Sender *sender)
    {
        QObject::connect(
                sender, &Sender::ReadySend, sender,
                [this](const QByteArray &datas, int nTimeoutMS) {
                    record(datas, nTimeoutMS);
                    return true;
                },
                Qt::DirectConnection);
    }
    void restart()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_clock.restart();
        m_frames.clear();
    }
    qint64 elapsed() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_clock.elapsed();
    }
    QVector<Frame> frames() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_frames;
    }
    QVector<QByteArray> datas() const
    {
        QVector<QByteArray> out;
        for (const Frame &frame : frames())
            out << frame.datas;
        return out;
    }

private:
    void record(const QByteArray &datas, int nTimeoutMS)
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_frames.append({datas, nTimeoutMS, m_clock.elapsed()});
    }

    mutable std::mutex m_lock;
    QElapsedTimer m_clock;
    QVector<Frame> m_frames;
};

#endif // FRAMERECORDER_H
