#ifndef UPDATEACTIONS_H
#define UPDATEACTIONS_H

#include "abstractupdateaction.h"

// The requests of the bootloader protocol. Codes are given as family 3 /
// other family.

// 0xD1 / 0xC1: the loader's update state.
class FLASHKIT_EXPORT QueryUpdateState : public CodedUpdateAction
{
    Q_OBJECT
public:
    QueryUpdateState(int nAddr, int nFamily, QObject *parent = nullptr);
    quint8 code() const override;

signals:
    void recvState(int nState);

protected:
    void accepted(quint32 nValue) override;
};

// 0xD2 / 0xC2: grabs a restarting drive into its bootloader.
class FLASHKIT_EXPORT ChangeToPreemptMode : public CodedUpdateAction
{
    Q_OBJECT
public:
    ChangeToPreemptMode(int nAddr, int nFamily, QObject *parent = nullptr);
    quint8 code() const override;
};

// 0xD3 / 0xC3 with the padded image size.
class FLASHKIT_EXPORT StartUpdateAction : public CodedUpdateAction
{
    Q_OBJECT
public:
    StartUpdateAction(int nAddr, int nFamily, int nImageSize, QObject *parent = nullptr);
    quint8 code() const override;
    int getImageSize() const { return m_imageSize; }

protected:
    QByteArray payload() const override;

private:
    int m_imageSize;
};

// 0xDD / 0xCD: one frame of the image with its index within the block and
// the index's complement.
class FLASHKIT_EXPORT SendFrameAction : public CodedUpdateAction
{
    Q_OBJECT
public:
    SendFrameAction(int nAddr, int nFamily, int nBlock, int nIndex, const QByteArray &datas,
                    QObject *parent = nullptr);
    quint8 code() const override;
    int getBlock() const { return m_block; }
    int getIndex() const { return m_index; }

protected:
    QByteArray payload() const override;

private:
    int m_block;
    int m_index;
    QByteArray m_datas;
};

// Marks the end of a full block; nothing goes on the wire.
class FLASHKIT_EXPORT BlockEndAction : public AbstractUpdateAction
{
    Q_OBJECT
public:
    BlockEndAction(int nAddr, int nFamily, int nBlock, int nFrames, QObject *parent = nullptr);
    bool ParseDatas(const QByteArray &datas) override;
    bool exec() override;
    int getBlock() const { return m_block; }
    int getFrames() const { return m_frames; }

private:
    int m_block;
    int m_frames;
};

// 0xDE / 0xCE with the CRC-32 of the whole padded image.
class FLASHKIT_EXPORT FileEndAction : public CodedUpdateAction
{
    Q_OBJECT
public:
    FileEndAction(int nAddr, int nFamily, int nBlocks, int nImageSize, quint32 nCrc,
                  QObject *parent = nullptr);
    quint8 code() const override;
    int getBlocks() const { return m_blocks; }
    int getImageSize() const { return m_imageSize; }
    quint32 getCrc() const { return m_crc; }

protected:
    QByteArray payload() const override;

private:
    int m_blocks;
    int m_imageSize;
    quint32 m_crc;
};

// 0xDB / 0xCB: the abnormal-information bits.
class FLASHKIT_EXPORT GetAbnormalInfo : public CodedUpdateAction
{
    Q_OBJECT
public:
    GetAbnormalInfo(int nAddr, int nFamily, QObject *parent = nullptr);
    quint8 code() const override;

signals:
    void readyAbnormalInfo(int nCode);

protected:
    void accepted(quint32 nValue) override;
};

// Version words: type 0 the hardware version, types 1 to 4 software versions.
class FLASHKIT_EXPORT GetVersionActionEx : public CodedUpdateAction
{
    Q_OBJECT
public:
    GetVersionActionEx(int nAddr, int nFamily, int nType, QObject *parent = nullptr);
    quint8 code() const override; // 0 for a type outside 0..4
    int getType() const { return m_type; }

signals:
    void recvVersion(int nType, int nVersion);

protected:
    void accepted(quint32 nValue) override;

private:
    int m_type;
};

// Switches a running application into its update mode by writing "upda" to
// special registers 6-7. A drive that switches may restart without a reply,
// so the action also counts as finished half a second after its send.
class FLASHKIT_EXPORT ChangeToUpdateState : public AbstractUpdateAction
{
    Q_OBJECT
public:
    static constexpr int kSilentSwitchMS = 500;

    ChangeToUpdateState(int nAddr, int nFamily, QObject *parent = nullptr);
    bool ParseDatas(const QByteArray &datas) override;
    bool exec() override;
    bool isFinished() override;
};

// Restarts the drive: kind 1 through the bootloader's reset (0xCA), kind 2
// through the application loader's (0xDA), kind 3 by writing "RST\0" to
// special registers 4-5. Replies are not awaited.
class FLASHKIT_EXPORT ResetMotor : public AbstractUpdateAction
{
    Q_OBJECT
public:
    ResetMotor(int nAddr, int nKind, QObject *parent = nullptr);
    bool ParseDatas(const QByteArray &datas) override;
    bool exec() override;
    int getKind() const { return m_kind; }

private:
    int m_kind;
};

#endif // UPDATEACTIONS_H
