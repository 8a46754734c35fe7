/*
 * Runs the built simdrive program as a child process and checks its command-line behaviour end to
 * end. Each test starts it with options and reads the pty path it prints on its first line of
 * output. It then talks Modbus to the drives behind that pty through the mbpoll tool, terminates
 * the process and expects a normal exit with code 0. Tests that need mbpoll skip when it is
 * absent. endsByItself and refusesBadOptions need no client: they check that --seconds ends the
 * program on its own, and that each bad option set makes it exit with code 2, print nothing on
 * standard output and print a message on standard error.
 */
#include "mbpollrun.h"

#include <QtTest>

namespace {

// The simdrive binary is looked up next to this test executable, so both must be built into the
// same output directory.
QString simdrivePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/simdrive");
}

// Starts simdrive and reads the pty path from its first line.
QString startSimdrive(QProcess &process, const QStringList &arguments)
{
    process.start(simdrivePath(), arguments);
    // An empty string comes back if the process does not start within 30 s; callers reject that
    // through their /dev/pts/ prefix check.
    if (!process.waitForStarted(30000))
        return QString();
    QDeadlineTimer deadline(30000);
    // Polls in 100 ms steps until a whole line is buffered, the 30 s deadline passes or the
    // process exits. In the last two cases readLine returns whatever partial text is there, or
    // nothing, and the caller's prefix check fails.
    while (!process.canReadLine() && !deadline.hasExpired() && process.state() == QProcess::Running)
        process.waitForReadyRead(100);
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

// Checking the state first matters because QProcess::waitForFinished returns false for a process
// that has already finished, which would fail a test whose program exited while its path was being
// read.
bool finishes(QProcess &process, int timeoutMs)
{
    return process.state() == QProcess::NotRunning || process.waitForFinished(timeoutMs);
}

} // namespace

class tst_SimdriveFrontends : public QObject
{
    Q_OBJECT

private slots:
    void servesOverPty();
    void hardwareVersionPerDrive();
    void appliesFaultKnobs();
    void appliesMotionKnobs();
    void endsByItself();
    void refusesBadOptions_data();
    void refusesBadOptions();
};

void tst_SimdriveFrontends::servesOverPty()
{
    if (!haveMbpoll())
        QSKIP("mbpoll is not on PATH (Debian package mbpoll); nothing to talk to simdrive with");
    QProcess simdrive;
    // Two drives, 3 and 4, share one hardware version given for all. --seconds 120 keeps the
    // program alive longer than the test, so it is the terminate() call below that ends it.
    const QString path = startSimdrive(
            simdrive,
            {"--drives", "3,4", "--hardware-version", "0010A-485-HB", "--seconds", "120"});
    QVERIFY2(path.startsWith(QLatin1String("/dev/pts/")), qPrintable(path));

    // 0010A-485-HB is the code 0x00101282.
    const MbpollRun version = runMbpoll(path, {"-a", "4", "-t", "3", "-r", "4", "-c", "2", "-0"});
    // With -t 3 and -0 this reads input registers 4 and 5, which hold the version's high and low
    // 16-bit halves: 0x00101282 splits into 0x0010 and 0x1282.
    QCOMPARE(version.values, (QMap<int, int>{{4, 0x0010}, {5, 0x1282}}));
    // Writes 4321 to holding register 40 of drive 3, then reads it back in a separate mbpoll run,
    // so the value has to persist inside the same simdrive process between connections.
    QCOMPARE(runMbpoll(path, {"-a", "3", "-t", "4", "-r", "40", "-0"}, {"4321"}).exitCode, 0);
    const MbpollRun back = runMbpoll(path, {"-a", "3", "-t", "4", "-r", "40", "-0"});
    QCOMPARE(back.values, (QMap<int, int>{{40, 4321}}));

    // On Unix terminate() sends SIGTERM. The checks below expect simdrive to handle it and exit
    // normally with code 0 rather than die from the signal.
    simdrive.terminate();
    QVERIFY(finishes(simdrive, 30000));
    QCOMPARE(simdrive.exitStatus(), QProcess::NormalExit);
    QCOMPARE(simdrive.exitCode(), 0);
}

// Without the option every drive is a 9926A-485-A (0x99261201); a version
// given for one drive overrides the one given for all.
void tst_SimdriveFrontends::hardwareVersionPerDrive()
{
    if (!haveMbpoll())
        QSKIP("mbpoll is not on PATH (Debian package mbpoll); nothing to talk to simdrive with");
    // Each run pairs simdrive arguments with the expected input registers 4 and 5 per drive. The
    // second run mixes a version for all drives, a per-drive override for drive 5 and a numeric
    // form for drive 7, whose registers are the halves 0x0063 and 0x0282.
    const struct
    {
        QStringList arguments;
        QMap<int, QMap<int, int>> versions; // by drive: register -> value
    } runs[] = {
            {{"--drives", "3,5"},
             {{3, {{4, 0x9926}, {5, 0x1201}}}, {5, {{4, 0x9926}, {5, 0x1201}}}}},
            {{"--drives", "3,5,7", "--hardware-version", "0010-485-LA", "--hardware-version",
              "5:9926-485-VB", "--hardware-version", "7:0x00630282"},
             {{3, {{4, 0x0010}, {5, 0x0271}}},
              {5, {{4, 0x9926}, {5, 0x0292}}},
              {7, {{4, 0x0063}, {5, 0x0282}}}}},
    };
    for (const auto &run : runs) {
        QProcess simdrive;
        const QString path =
                startSimdrive(simdrive, run.arguments + QStringList{"--seconds", "120"});
        QVERIFY2(path.startsWith(QLatin1String("/dev/pts/")), qPrintable(path));
        // One request per drive reads both registers, and mbpoll's printed register-to-value map
        // must equal that drive's expected map.
        for (auto it = run.versions.cbegin(); it != run.versions.cend(); ++it) {
            const MbpollRun version = runMbpoll(
                    path, {"-a", QString::number(it.key()), "-t", "3", "-r", "4", "-c", "2", "-0"});
            QCOMPARE(version.values, it.value());
        }
        simdrive.terminate();
        QVERIFY(finishes(simdrive, 30000));
        QCOMPARE(simdrive.exitCode(), 0);
    }
}

void tst_SimdriveFrontends::appliesFaultKnobs()
{
    if (!haveMbpoll())
        QSKIP("mbpoll is not on PATH (Debian package mbpoll); nothing to talk to simdrive with");
    QProcess simdrive;
    // Drive 1 is told to stay silent and drive 2 to answer under address 9. The loop below expects
    // mbpoll to get no usable reply from either.
    const QString path = startSimdrive(simdrive,
                                       {"--drives", "1,2", "--fault", "1:silent", "--fault",
                                        "2:reply-address=9", "--seconds", "120"});
    QVERIFY2(path.startsWith(QLatin1String("/dev/pts/")), qPrintable(path));
    for (const char *address : {"1", "2"}) {
        // -o 0.3 shortens mbpoll's reply timeout so each failed poll ends quickly; exit code 1
        // with no printed values is the expected failure.
        const MbpollRun run =
                runMbpoll(path, {"-a", address, "-t", "4", "-r", "0", "-0", "-o", "0.3"});
        QVERIFY2(run.exitCode == 1 && run.values.isEmpty(), qPrintable(run.output));
    }
    simdrive.terminate();
    QVERIFY(finishes(simdrive, 30000));
    QCOMPARE(simdrive.exitCode(), 0);
}

// A drive that never finishes: the move reaches its target but the status
// word stays at "moving" (39).
void tst_SimdriveFrontends::appliesMotionKnobs()
{
    if (!haveMbpoll())
        QSKIP("mbpoll is not on PATH (Debian package mbpoll); nothing to talk to simdrive with");
    QProcess simdrive;
    // Every knob targets drive 1 although no --drives option is given. The default drive set
    // therefore includes address 1, while address 9 is refused in refusesBadOptions.
    const QString path = startSimdrive(simdrive,
                                       {"--fault", "1:never-finish", "--fault", "1:move-ms=10",
                                        "--fault", "1:off-target=3", "--seconds", "120"});
    QVERIFY2(path.startsWith(QLatin1String("/dev/pts/")), qPrintable(path));
    // The block writes four words from register 81: 79 (0x4F), 1, then 0 and 1000 as a 32-bit
    // value. The single write of 95 (0x5F) to register 81 then starts the move.
    const QStringList holding{"-a", "1", "-t", "4", "-r", "81", "-0"};
    QCOMPARE(runMbpoll(path, holding, {"79", "1", "0", "1000"}).exitCode, 0);
    QCOMPARE(runMbpoll(path, holding, {"95"}).exitCode, 0);
    // Input registers 31 to 34 are read; the check expects the status 39 together with position
    // 1000 split over 33 and 34, although off-target=3 was given.
    const MbpollRun state = runMbpoll(path, {"-a", "1", "-t", "3", "-r", "31", "-c", "4", "-0"});
    QCOMPARE(state.values, (QMap<int, int>{{31, 39}, {32, 0}, {33, 0}, {34, 1000}}));
    simdrive.terminate();
    QVERIFY(finishes(simdrive, 30000));
    QCOMPARE(simdrive.exitCode(), 0);
}

void tst_SimdriveFrontends::endsByItself()
{
    QProcess simdrive;
    QElapsedTimer timer;
    timer.start();
    // No mbpoll is needed here: --seconds 1 must end the process by itself, and the timer proves
    // it ran for at least one second.
    const QString path = startSimdrive(simdrive, {"--seconds", "1"});
    QVERIFY2(path.startsWith(QLatin1String("/dev/pts/")), qPrintable(path));
    // The wait allows 60 s for slow machines; finishes() also passes when the process already
    // exited while its path was being read.
    QVERIFY(finishes(simdrive, 60000));
    QCOMPARE(simdrive.exitStatus(), QProcess::NormalExit);
    QCOMPARE(simdrive.exitCode(), 0);
    QVERIFY(timer.elapsed() >= 1000);
}

// Each row is an argument list simdrive must reject. The rows cover addresses outside 1 to 247 or
// repeated, faults or versions for drives that do not exist, unknown fault names, faults lacking a
// value, and out-of-range values or line settings.
void tst_SimdriveFrontends::refusesBadOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("broadcast address") << QStringList{"--drives", "0"};
    QTest::newRow("address too high") << QStringList{"--drives", "248"};
    QTest::newRow("repeated address") << QStringList{"--drives", "2,2"};
    QTest::newRow("fault on a missing drive") << QStringList{"--fault", "9:silent"};
    QTest::newRow("unknown fault") << QStringList{"--fault", "1:sleepy"};
    QTest::newRow("fault without value") << QStringList{"--fault", "1:delay"};
    QTest::newRow("bad split") << QStringList{"--fault", "1:split=3"};
    QTest::newRow("bad garbage") << QStringList{"--fault", "1:garbage=zz"};
    QTest::newRow("refusal code 0") << QStringList{"--fault", "1:refuse=0"};
    QTest::newRow("refusal code too big") << QStringList{"--fault", "1:refuse=256"};
    QTest::newRow("shorten without value") << QStringList{"--fault", "1:shorten"};
    QTest::newRow("move time without value") << QStringList{"--fault", "1:move-ms"};
    QTest::newRow("state reply too long") << QStringList{"--fault", "1:state-bytes=256"};
    QTest::newRow("bad parity") << QStringList{"--parity", "mark"};
    QTest::newRow("bad data bits") << QStringList{"--data-bits", "9"};
    QTest::newRow("negative seconds") << QStringList{"--seconds", "-1"};
    QTest::newRow("bad hardware version") << QStringList{"--hardware-version", "none"};
    QTest::newRow("hardware version of a missing drive")
            << QStringList{"--hardware-version", "9:9926-485-VB"};
    QTest::newRow("bad hardware version of a drive") << QStringList{"--hardware-version", "1:none"};
}

// The program is started directly rather than through startSimdrive, since no pty line is
// expected. Every row must give exit code 2, an empty standard output and a "simdrive: " prefix on
// standard error.
void tst_SimdriveFrontends::refusesBadOptions()
{
    QFETCH(QStringList, arguments);
    QProcess simdrive;
    simdrive.start(simdrivePath(), arguments);
    // waitForFinished covers start-up as well; a process that never starts makes it return false
    // and the row fails here.
    QVERIFY(simdrive.waitForFinished(30000));
    QCOMPARE(simdrive.exitCode(), 2);
    QVERIFY(simdrive.readAllStandardOutput().isEmpty());
    QVERIFY(simdrive.readAllStandardError().startsWith("simdrive: "));
}

QTEST_GUILESS_MAIN(tst_SimdriveFrontends)
#include "tst_simdrivefrontends.moc"
