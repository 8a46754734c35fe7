#ifndef PTYPAIR_H
#define PTYPAIR_H

#include <QByteArray>
#include <QString>

// The slave's line as the kernel holds it (kernel termios flag values).
struct PtyLine
{
    unsigned int iflag = 0;
    unsigned int oflag = 0;
    unsigned int cflag = 0;
    unsigned int lflag = 0;
    unsigned int speed = 0; // bits per second
};

// A pseudo-terminal pair standing in for a serial line: the code under test
// opens slavePath(), the test is the peer on the master side. Both sides start
// raw. The pair keeps its own slave descriptor open, so the line survives the
// code under test closing and reopening it.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString errorString() const { return m_error; }
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }
    int slaveFd() const { return m_slave; }

    // Writes all bytes into the line towards the slave; false on error.
    bool write(const QByteArray &bytes);
    // Reads from the line until `count` bytes came or `timeoutMs` passed.
    QByteArray read(int count, int timeoutMs);
    // Reads until the line has been quiet for `quietMs`, at most `timeoutMs`.
    QByteArray readUntilQuiet(int quietMs, int timeoutMs);

    // The slave's current line settings; false when they cannot be read.
    bool slaveLine(PtyLine *line) const;

    // Hangs up: the slave side then reads end of file or an error.
    void closeMaster();

private:
    bool waitReadable(int timeoutMs) const;

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_error;
};

#endif // PTYPAIR_H
