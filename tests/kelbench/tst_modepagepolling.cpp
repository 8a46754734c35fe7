#include "modepagetestsupport.h"

#include "positionmodelwidget.h"
#include "sysconfig.h"
#include "velocitymodelwidget.h"

#include <QCheckBox>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace ModePageTest;

// Polling of the current position and the current speed: both pages follow
// the same rules, so every test runs on both.
class tst_ModePagePolling : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void needsMotor_data() { pages(); }
    void needsMotor();
    void pollsAtTheInterval_data() { pages(); }
    void pollsAtTheInterval();
    void hidingStopsUnlessLocked_data();
    void hidingStopsUnlessLocked();
    void motorZeroStops_data() { pages(); }
    void motorZeroStops();
    void onePollInFlight_data() { pages(); }
    void onePollInFlight();

private:
    void pages();
    // Builds the page of the current row; its poll request to motor 5.
    void makePage();
    QCheckBox *refreshBox() const { return m_page->findChild<QCheckBox *>(m_refreshName); }
    QSpinBox *intervalBox() const
    {
        return m_page->findChild<QSpinBox *>(QStringLiteral("spinBox_refreshInterval"));
    }
    // Answers every poll at once, as a drive on an idle bus would.
    void answerPolls();
    int polls() const { return m_recorder->count(m_poll); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MotorModePage> m_page;
    std::unique_ptr<Recorder> m_recorder;
    QString m_refreshName;
    QByteArray m_poll;
    QByteArray m_pollReply;
};

void tst_ModePagePolling::pages()
{
    QTest::addColumn<bool>("position");
    QTest::newRow("position") << true;
    QTest::newRow("velocity") << false;
}

void tst_ModePagePolling::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    SysConfig::getInstance().setPath(m_dir->path());
    makePage();
}

void tst_ModePagePolling::cleanup()
{
    m_recorder.reset();
    m_page.reset();
    m_dir.reset();
}

void tst_ModePagePolling::makePage()
{
    QFETCH(bool, position);
    if (position) {
        m_page.reset(new PositionModelWidget);
        m_refreshName = QStringLiteral("checkBox_refreshPosition");
        m_poll = hex("05 04 0021 0002");
        m_pollReply = reply("05 04 0021 04 00000064");
    } else {
        m_page.reset(new VelocityModelWidget);
        m_refreshName = QStringLiteral("checkBox_refreshSpeed");
        m_poll = hex("05 04 0023 0002");
        m_pollReply = reply("05 04 0023 04 00000064");
    }
    m_recorder.reset(new Recorder(m_page.get()));
}

void tst_ModePagePolling::answerPolls()
{
    MotorModePage *page = m_page.get();
    const QByteArray poll = m_poll;
    const QByteArray answer = m_pollReply;
    m_recorder->onRequest = [page, poll, answer](const QByteArray &datas) {
        if (datas == poll)
            QTimer::singleShot(0, page, [page, answer] { page->ParseDatas(answer); });
    };
}

void tst_ModePagePolling::needsMotor()
{
    ModalAnswerer answerer;
    answerer.pressButton(QMessageBox::Ok);
    refreshBox()->click();

    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(answerer.shown().size(), 1);
    QCOMPARE(answerer.shown().at(0).title, QStringLiteral("提示"));
    QCOMPARE(answerer.shown().at(0).text, QStringLiteral("请先选择电机"));
    QVERIFY(!refreshBox()->isChecked());
    QVERIFY(!intervalBox()->isReadOnly());
    QTest::qWait(300);
    QVERIFY(m_recorder->requests().isEmpty());
}

// With answered polls, one request per interval, each with the interval as
// its reply timeout; the interval is fixed while polling runs.
void tst_ModePagePolling::pollsAtTheInterval()
{
    answerPolls();
    m_page->setMotorAddr(5);
    QCOMPARE(intervalBox()->value(), 100);
    QElapsedTimer clock;
    clock.start();
    refreshBox()->click();
    QVERIFY(refreshBox()->isChecked());
    QVERIFY(intervalBox()->isReadOnly());

    QTRY_VERIFY_WITH_TIMEOUT(polls() >= 6, Timeout);
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 400, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed <= 5000, qPrintable(QString::number(elapsed)));
    QCOMPARE(polls(), m_recorder->requests().size());
    for (const Request &request : m_recorder->requests())
        QCOMPARE(request.timeoutMs, 100);

    refreshBox()->click();
    QVERIFY(!intervalBox()->isReadOnly());
    const int sent = polls();
    QTest::qWait(350);
    QCOMPARE(polls(), sent);
}

void tst_ModePagePolling::hidingStopsUnlessLocked_data()
{
    QTest::addColumn<bool>("position");
    QTest::addColumn<bool>("locked");
    QTest::newRow("position, not locked") << true << false;
    QTest::newRow("position, locked") << true << true;
    QTest::newRow("velocity, not locked") << false << false;
    QTest::newRow("velocity, locked") << false << true;
}

void tst_ModePagePolling::hidingStopsUnlessLocked()
{
    QFETCH(bool, locked);
    answerPolls();
    m_page->show();
    m_page->setMotorAddr(5);
    m_page->findChild<QCheckBox *>(QStringLiteral("checkBox_lock"))->setChecked(locked);
    refreshBox()->click();
    QTRY_VERIFY_WITH_TIMEOUT(polls() >= 1, Timeout);

    m_page->hide();

    QCOMPARE(refreshBox()->isChecked(), locked);
    QCOMPARE(intervalBox()->isReadOnly(), locked);
    const int sent = polls();
    if (locked) {
        QTRY_VERIFY_WITH_TIMEOUT(polls() >= sent + 2, Timeout);
    } else {
        QTest::qWait(350);
        QCOMPARE(polls(), sent);
    }
}

// Another motor takes over the polling; no motor ends it.
void tst_ModePagePolling::motorZeroStops()
{
    m_page->setMotorAddr(5);
    refreshBox()->click();
    QTRY_VERIFY_WITH_TIMEOUT(polls() >= 1, Timeout);
    m_page->ParseDatas(m_pollReply);

    m_page->setMotorAddr(7);
    QByteArray otherPoll = m_poll;
    otherPoll[0] = 7;
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder->count(otherPoll) >= 1, Timeout);
    QVERIFY(refreshBox()->isChecked());

    m_page->setMotorAddr(0);
    QVERIFY(!refreshBox()->isChecked());
    QVERIFY(!intervalBox()->isReadOnly());
    const int sent = m_recorder->requests().size();
    QTest::qWait(350);
    QCOMPARE(m_recorder->requests().size(), sent);
}

// A drive that never answers: a poll is repeated only once it is older than
// two intervals, so the bus queue cannot fill with polls; polling goes on.
// Six polls at every 50 ms tick would take about 250 ms; with the rule they
// take over 500 ms. The bound leaves room for one early poll, so that a
// stalled machine's odd timer cannot fail the test, and still catches polls
// at the interval.
void tst_ModePagePolling::onePollInFlight()
{
    m_page->setMotorAddr(5);
    intervalBox()->setValue(50);
    refreshBox()->click();

    QTRY_VERIFY_WITH_TIMEOUT(polls() >= 6, Timeout);
    const QVector<Request> requests = m_recorder->requests().mid(0, 6);
    QStringList gaps;
    for (int i = 1; i < requests.size(); ++i)
        gaps << QString::number(requests.at(i).atMs - requests.at(i - 1).atMs);
    const qint64 span = requests.last().atMs - requests.first().atMs;
    QVERIFY2(span >= 400, qPrintable(QStringLiteral("gaps: ") + gaps.join(QStringLiteral(", "))));

    // After an answer, polling goes on.
    m_page->ParseDatas(m_pollReply);
    const int sent = polls();
    QTRY_VERIFY_WITH_TIMEOUT(polls() > sent, Timeout);
}

QTEST_MAIN(tst_ModePagePolling)
#include "tst_modepagepolling.moc"
