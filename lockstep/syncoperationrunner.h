#ifndef SYNCOPERATIONRUNNER_H
#define SYNCOPERATIONRUNNER_H

#include <QByteArray>

#include <mutex>

class AbstractMotorOperation;

// Runs the operations of a synchronous-motion group one at a time on the
// control thread and hands the bus frames (on the send thread) only to the one
// that is executing. The send thread thus spends the same short time per frame
// however many motors and steps the strategy has.
class SyncOperationRunner
{
public:
    int exec(AbstractMotorOperation *op);
    void dispatch(const QByteArray &datas);

private:
    void setActive(AbstractMotorOperation *op);

    // Held while a frame is handed over, so that an operation is never fed
    // after its run has ended (and the model may then be replaced).
    std::mutex m_lock;
    AbstractMotorOperation *m_active = nullptr;
};

#endif // SYNCOPERATIONRUNNER_H
