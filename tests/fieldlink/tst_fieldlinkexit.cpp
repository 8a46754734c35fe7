/*
 * Runs the fieldlink_exithelper program from this test's own directory in a new temporary working
 * directory, once with no arguments and once with "pty". The test passes only if the helper starts
 * within 30 seconds, finishes within 120 seconds, and ends normally with exit code 0. The helper's
 * output is forwarded to this test's console.
 */
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class tst_FieldlinkExit : public QObject
{
    Q_OBJECT
private slots:
    void quitWithBusOpen_data();
    void quitWithBusOpen();
};

void tst_FieldlinkExit::quitWithBusOpen_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("in-process device") << QStringList();
    QTest::newRow("serial device over a pty") << QStringList{QStringLiteral("pty")};
}

void tst_FieldlinkExit::quitWithBusOpen()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess helper;
    helper.setWorkingDirectory(dir.path());
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    helper.start(QCoreApplication::applicationDirPath() + QStringLiteral("/fieldlink_exithelper"),
                 arguments);
    QVERIFY2(helper.waitForStarted(30000), qPrintable(helper.errorString()));
    QVERIFY(helper.waitForFinished(120000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_FieldlinkExit)
#include "tst_fieldlinkexit.moc"
