#ifndef PARITYMARKDECODER_H
#define PARITYMARKDECODER_H

#include <QByteArray>

// Undoes the terminal driver's error marking (PARMRK): 0xFF 0xFF stands for a
// received 0xFF, and 0xFF 0x00 c for a character c received with a parity or
// framing error. A mark may be split between two reads, so the decoder keeps
// its state from one chunk to the next.
class ParityMarkDecoder
{
public:
    struct Result
    {
        QByteArray data; // the characters received, errored ones included
        int errors = 0; // characters that came with an error mark
    };

    Result decode(const QByteArray &raw);
    // Forgets a mark left open by the last chunk.
    void reset() { m_state = Plain; }
    bool isInsideMark() const { return m_state != Plain; }

private:
    enum State { Plain, AfterMark, AfterMarkZero };

    State m_state = Plain;
};

#endif // PARITYMARKDECODER_H
