#ifndef INFOPAGETESTING_H
#define INFOPAGETESTING_H

#include "algorithm.h"
#include "modalanswerer.h"
#include "sysconfig.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringList>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>

// Helpers of the alarm and version page tests.
namespace InfoPageTesting {

// The hardware version codes of the two families: 0063-485-HB is listed in
// the test's 63MotorModel.json, 0010-485-LA is not.
const quint32 Model63Code = 0x00630282;
const quint32 OtherCode = 0x00100271;

inline QStringList blanks(int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts << QString();
    return texts;
}

// A reply as the pages get it: hexadecimal bytes (spaces allowed) and the CRC.
inline QByteArray reply(const char *hex)
{
    QByteArray frame = QByteArray::fromHex(hex);
    Algorithm::AppendCRC16(frame);
    return frame;
}

inline QByteArray versionReply(int nAddr, quint32 code)
{
    QByteArray frame = QByteArray::fromHex("000400040400000000");
    frame[0] = char(nAddr);
    Algorithm::UInt2ByteArrayR(code, frame, 5, 4);
    Algorithm::AppendCRC16(frame);
    return frame;
}

// Writes 63MotorModel.json into dir, makes it the current folder and loads
// the configuration, so that 0063-485-HB is a 63-family model.
inline bool listModel63(const QTemporaryDir &dir)
{
    QFile file(dir.filePath(QStringLiteral("63MotorModel.json")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("{\"63MotorModel\": [\"0063-485-HB\"]}");
    file.close();
    if (!QDir::setCurrent(dir.path()))
        return false;
    SysConfig::getInstance().setPath(dir.path());
    SysConfig::getInstance().loadConfig();
    return SysConfig::getInstance().isMotorModel63(QStringLiteral("0063-485-HB"));
}

// The requests a page emitted through ReadySend, as lower-case hexadecimal;
// every one must carry the 2000 ms timeout.
template<class Page> class SendRecorder
{
public:
    explicit SendRecorder(Page *page) : m_spy(page, &Page::ReadySend) { }

    QStringList take()
    {
        QStringList frames;
        for (const QList<QVariant> &call : qAsConst(m_spy)) {
            frames << QString::fromLatin1(call.at(0).toByteArray().toHex());
            m_timeouts << call.at(1).toInt();
        }
        m_spy.clear();
        return frames;
    }
    bool allTimeoutsAre(int ms) const
    {
        for (int timeout : m_timeouts)
            if (timeout != ms)
                return false;
        return true;
    }

private:
    QSignalSpy m_spy;
    QList<int> m_timeouts;
};

inline QStringList columnTexts(const QTableWidget *table, int col)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, col)->text();
    return texts;
}

// Whether the one box shown was "提示" / "请先选择电机".
inline bool showedNoMotorBox(const ModalAnswerer &answerer)
{
    const QList<ModalAnswerer::Shown> shown = answerer.shown();
    return answerer.failures().isEmpty() && shown.size() == 1 &&
            shown.at(0).title == QStringLiteral("提示") &&
            shown.at(0).text == QStringLiteral("请先选择电机");
}

// One page, made anew for each test function, in a folder whose
// 63MotorModel.json lists 0063-485-HB.
template<class Page> struct PageFixture
{
    QTemporaryDir dir;
    std::unique_ptr<Page> page;

    bool setUp() { return dir.isValid() && listModel63(dir); }
    void click(const QString &button) const
    {
        page->template findChild<QPushButton *>(button)->click();
    }
    // Selects the motor and lets the page see its version reply.
    void selectMotor(int nAddr, quint32 versionCode) const
    {
        page->setMotorAddr(nAddr);
        page->ParseDatas(versionReply(nAddr, versionCode));
    }
    // The texts of a column of the page's table.
    QStringList column(int col) const
    {
        return columnTexts(page->template findChild<QTableWidget *>(), col);
    }
};

} // namespace InfoPageTesting

#endif // INFOPAGETESTING_H
