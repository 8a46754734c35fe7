/*
 * Builds the concrete requests of the update protocol. Most derive from CodedUpdateAction and only
 * supply an opcode chosen by family through familyCode(), an optional payload and an accepted()
 * hook that turns the reply's value into a signal. BlockEndAction, ChangeToUpdateState and
 * ResetMotor derive from AbstractUpdateAction and shape their own exchange. The first sends
 * nothing, the second writes a special register pair and may finish by time alone, and the third
 * sends a restart and counts as accepted at once.
 */
#include "updateactions.h"

#include "algorithm.h"
#include "flashkitlogging.h"

namespace {
constexpr int kShortTimeoutMS = 50;
// kShortTimeoutMS goes with the state query, preempt, mode switch and resets; the long one goes
// with the start, frames, file end and the info and version reads.
constexpr int kLongTimeoutMS = 2000;

constexpr quint8 kSpecialFunction = 0x65;
constexpr quint8 kSpecialWrite = 0x10;
constexpr int kUpdateModeRegister = 6;
constexpr quint32 kUpdateModeValue = 0x75706461; // "upda"
constexpr int kRestartRegister = 4;
constexpr quint32 kRestartValue = 0x52535400; // "RST\0"

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    Algorithm::UInt2ByteArrayR(value, bytes, 0, 4);
    return bytes;
}

// Writes one 32-bit value to two special registers.
QByteArray specialWrite(int nAddr, int nRegister, quint32 value)
{
    // Seven header bytes come first: address, function, sub-function, two register bytes and two
    // count bytes set to 2. Then come a byte count of 4 and the value, 12 bytes in all.
    QByteArray datas(7, '\0');
    datas[0] = char(quint8(nAddr));
    datas[1] = char(kSpecialFunction);
    datas[2] = char(kSpecialWrite);
    Algorithm::UInt2ByteArrayR(quint32(nRegister), datas, 3, 2);
    Algorithm::UInt2ByteArrayR(2, datas, 5, 2);
    datas.append(char(4)).append(bigEndian32(value));
    return datas;
}
} // namespace

QueryUpdateState::QueryUpdateState(int nAddr, int nFamily, QObject *parent)
    : CodedUpdateAction(nAddr, nFamily, kShortTimeoutMS, parent)
{ }

quint8 QueryUpdateState::code() const
{
    return familyCode(0xD1, 0xC1);
}

void QueryUpdateState::accepted(quint32 nValue)
{
    emit recvState(int(nValue));
}

ChangeToPreemptMode::ChangeToPreemptMode(int nAddr, int nFamily, QObject *parent)
    : CodedUpdateAction(nAddr, nFamily, kShortTimeoutMS, parent)
{ }

quint8 ChangeToPreemptMode::code() const
{
    return familyCode(0xD2, 0xC2);
}

StartUpdateAction::StartUpdateAction(int nAddr, int nFamily, int nImageSize, QObject *parent)
    : CodedUpdateAction(nAddr, nFamily, kLongTimeoutMS, parent), m_imageSize(nImageSize)
{ }

quint8 StartUpdateAction::code() const
{
    return familyCode(0xD3, 0xC3);
}

QByteArray StartUpdateAction::payload() const
{
    return bigEndian32(quint32(m_imageSize));
}

SendFrameAction::SendFrameAction(int nAddr, int nFamily, int nBlock, int nIndex,
                                 const QByteArray &datas, QObject *parent)
    : CodedUpdateAction(nAddr, nFamily, kLongTimeoutMS, parent),
      m_block(nBlock),
      m_index(nIndex),
      m_datas(datas)
{ }

quint8 SendFrameAction::code() const
{
    return familyCode(0xDD, 0xCD);
}

QByteArray SendFrameAction::payload() const
{
    const quint8 index = quint8(m_index);
    QByteArray bytes;
    bytes.reserve(2 + m_datas.size());
    // Index 5 goes out as 0x05 then 0xFA before the 1024 data bytes, 1026 in all; the 8-bit cast
    // loses nothing since an index stays below 100.
    bytes.append(char(index)).append(char(quint8(~index))).append(m_datas);
    return bytes;
}

BlockEndAction::BlockEndAction(int nAddr, int nFamily, int nBlock, int nFrames, QObject *parent)
    : AbstractUpdateAction(nAddr, nFamily, parent), m_block(nBlock), m_frames(nFrames)
{ }

bool BlockEndAction::ParseDatas(const QByteArray &datas)
{
    return isFromOwnDrive(datas);
}

bool BlockEndAction::exec()
{
    // Accepted as soon as it runs, so the task spends no reply wait on it; only the frame spacing
    // still applies.
    beginExec();
    markAccepted();
    return true;
}

FileEndAction::FileEndAction(int nAddr, int nFamily, int nBlocks, int nImageSize, quint32 nCrc,
                             QObject *parent)
    : CodedUpdateAction(nAddr, nFamily, kLongTimeoutMS, parent),
      m_blocks(nBlocks),
      m_imageSize(nImageSize),
      m_crc(nCrc)
{ }

quint8 FileEndAction::code() const
{
    return familyCode(0xDE, 0xCE);
}

QByteArray FileEndAction::payload() const
{
    // Only the CRC goes on the wire; the block count and size are kept for the getters.
    return bigEndian32(m_crc);
}

GetAbnormalInfo::GetAbnormalInfo(int nAddr, int nFamily, QObject *parent)
    : CodedUpdateAction(nAddr, nFamily, kLongTimeoutMS, parent)
{ }

quint8 GetAbnormalInfo::code() const
{
    return familyCode(0xDB, 0xCB);
}

void GetAbnormalInfo::accepted(quint32 nValue)
{
    emit readyAbnormalInfo(int(nValue));
}

GetVersionActionEx::GetVersionActionEx(int nAddr, int nFamily, int nType, QObject *parent)
    : CodedUpdateAction(nAddr, nFamily, kLongTimeoutMS, parent), m_type(nType)
{ }

quint8 GetVersionActionEx::code() const
{
    // Low nibble of the code per version type; the family gives the high one.
    static const quint8 kTypeNibbles[] = {0x8, 0x5, 0x6, 0x7, 0x9};
    // sizeof counts the five one-byte entries. When familyCode() yields 0xD0, type 3 gives 0xD7;
    // type 5 or -1 gives 0.
    if (m_type < 0 || m_type >= int(sizeof kTypeNibbles))
        return 0;
    return familyCode(0xD0, 0xC0) | kTypeNibbles[m_type];
}

void GetVersionActionEx::accepted(quint32 nValue)
{
    emit recvVersion(m_type, int(nValue));
}

ChangeToUpdateState::ChangeToUpdateState(int nAddr, int nFamily, QObject *parent)
    : AbstractUpdateAction(nAddr, nFamily, parent)
{ }

bool ChangeToUpdateState::exec()
{
    sendRequest(specialWrite(addr, kUpdateModeRegister, kUpdateModeValue), kShortTimeoutMS);
    return true;
}

bool ChangeToUpdateState::ParseDatas(const QByteArray &datas)
{
    // An exception reply is left to takeExceptionReply() and never counts as accepted.
    if (takeExceptionReply(datas, kSpecialFunction))
        return false;
    // Address, function and one more byte before the CRC at least.
    if (datas.size() < 5 || !isFromOwnDrive(datas))
        return false;
    // The reply must echo the special function and the write sub-function.
    if (quint8(datas.at(1)) != kSpecialFunction || quint8(datas.at(2)) != kSpecialWrite)
        return false;
    markAccepted();
    return true;
}

bool ChangeToUpdateState::isFinished()
{
    // The time rule only sets finished. A status set by a refusal still stops the preparation's
    // runAction() first, because it polls isFinished() only while the status is 0.
    if (!finished && msecsSinceExec() > kSilentSwitchMS)
        finished = true;
    return finished;
}

ResetMotor::ResetMotor(int nAddr, int nKind, QObject *parent)
    : AbstractUpdateAction(nAddr, FamilyApplication, parent), m_kind(nKind)
{ }

bool ResetMotor::ParseDatas(const QByteArray &datas)
{
    Q_UNUSED(datas)
    return false;
}

bool ResetMotor::exec()
{
    QByteArray datas;
    switch (m_kind) {
    case 1:
        datas.append(char(quint8(addr))).append(char(0xCA));
        break;
    case 2:
        datas.append(char(quint8(addr))).append(char(0xDA));
        break;
    case 3:
        datas = specialWrite(addr, kRestartRegister, kRestartValue);
        break;
    default:
        // An unknown kind sends nothing and is never marked accepted.
        qCWarning(lcFlashkit) << "ResetMotor: unknown kind" << m_kind;
        return false;
    }
    sendRequest(datas, kShortTimeoutMS);
    // Marked accepted right after the send, so callers move on without a reply.
    markAccepted();
    return true;
}
