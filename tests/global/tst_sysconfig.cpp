/*
 * Tests how JsonConfig loads and saves Config.json and 63MotorModel.json in a fresh temporary
 * working folder. The tests check defaults, parsed sections, the warnings and errors logged under
 * the SystemCfg topic, and what stays on disk when a save fails. The helpers here build hard
 * conditions. UnprivilegedUser drops root's effective uid, SmallDisk mounts a tmpfs that fillDisk
 * fills, and FileSizeLimit caps the file size. FaultyFile refuses writes after a byte budget, and
 * RecordingFile snapshots the file around each write so the in-place rewrite can be checked at
 * every step. init and cleanup give each test a new folder as the current directory and an empty
 * run log.
 */
#include "filesizelimit.h"
#include "runlogprobe.h"
#include "sysconfig.h"
#include "sysconfig_p.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every config message in the run log carries this topic, and the tests filter on it.
const QString s_topic = QStringLiteral("SystemCfg");

// True only if the file opened and every byte went out. WriteOnly truncates any file already
// there.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text that is not JSON, or whose top level is not an object, gives an empty object.
QJsonObject readJsonObject(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

// Acts as a user without privileges while it lives: root writes into any
// folder, so a test running as root becomes "nobody"; any other user stays
// itself. Only the effective user changes, so the destructor can go back.
class UnprivilegedUser
{
public:
    // A user who is not root stays itself. For root, the "nobody" account's uid is used, or a
    // fixed uid when the system has no such account.
    static uid_t uid()
    {
        if (geteuid() != 0)
            return geteuid();
        const passwd *nobody = getpwnam("nobody");
        return nobody ? nobody->pw_uid : 65534;
    }

    // m_switched ends true only if the process started as root and seteuid succeeded. The
    // destructor then restores only what was changed. The real uid stays 0, which is why switching
    // back to 0 is allowed.
    UnprivilegedUser() : m_switched(geteuid() == 0)
    {
        if (m_switched)
            m_switched = ::seteuid(uid()) == 0;
    }
    ~UnprivilegedUser()
    {
        if (m_switched)
            ::seteuid(0);
    }
    // Tests check this rather than m_switched, so a run that never was root also passes.
    bool isUnprivileged() const { return geteuid() != 0; }

private:
    bool m_switched;
};

// A small tmpfs on a folder while it lives, so that a test can fill a disk;
// only root can mount one.
class SmallDisk
{
public:
    // Mounting fails for a user who is not root. isMounted then reports false, and the test skips.
    SmallDisk(const QString &folder, const char *size) : m_folder(QFile::encodeName(folder))
    {
        const QByteArray options = QByteArray("size=") + size;
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                            options.constData()) == 0;
    }
    // A lazy detach unmounts even while files on the disk are still open.
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    bool isMounted() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

// Writes into a new file until the disk refuses; the disk is then full.
bool fillDisk(const QString &path)
{
    QFile filler(path);
    // Unbuffered makes each write reach the disk at once, so the loop sees the first block that
    // does not fit.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(512, 'f');
    while (filler.write(block) == block.size()) { }
    // The loop also stops on a short write. One more write that takes nothing confirms that the
    // disk is truly full.
    return filler.write(block) <= 0;
}

// A file whose writes stop after a budget of bytes, as on a disk that
// fills; once refused, writing works again only when it recovers.
class FaultyFile : public QFile
{
public:
    FaultyFile(const QString &name, qint64 budget, bool recovers)
        : QFile(name), m_budget(budget), m_recovers(recovers)
    { }

protected:
    // Write calls pass until the budget is used up. For example, a budget of 150 with a 400-byte
    // write passes 150 bytes and returns 150, a short write; the next call gets -1. A file that
    // recovers still refuses that first call past the budget, and only later calls pass in full.
    qint64 writeData(const char *data, qint64 len) override
    {
        if (m_budget > 0) {
            const qint64 allowed = qMin(len, m_budget);
            m_budget -= allowed;
            return QFile::writeData(data, allowed);
        }
        if (m_refused && m_recovers)
            return QFile::writeData(data, len);
        m_refused = true;
        // This text is what rewriteInPlace reports, and inPlaceRewriteFailures compares it.
        setErrorString(QStringLiteral("Input/output error"));
        return -1;
    }

private:
    qint64 m_budget;
    bool m_recovers;
    bool m_refused = false;
};

// Keeps what the file on disk holds just before and just after each write
// to it: the states a process killed between two writes leaves behind.
class RecordingFile : public QFile
{
public:
    using QFile::QFile;
    // Two entries per write call, before and after, each read fresh from disk by file name.
    QList<QByteArray> states;

protected:
    // The tests open this file Unbuffered, so each snapshot taken after a write already holds that
    // write's bytes.
    qint64 writeData(const char *data, qint64 len) override
    {
        states << readFile(fileName());
        const qint64 written = QFile::writeData(data, len);
        states << readFile(fileName());
        return written;
    }
};

// A failed save goes to Qt's warning output too, which still shows when it
// happens at exit, after the run-log dialog has gone.
void expectSaveFailureWarning()
{
    // Must be called before the save. QTest fails the test if an expected message never arrives,
    // and the pattern is anchored to the start of the message.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^\\./Config\\.json save failed: ")));
}

// Returns chmod's result: 0 on success, -1 on failure.
int changeMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode);
}

// Gives 0 when stat fails. The same inode before and after a save means the file was rewritten in
// place; a new one means another file replaced it.
ino_t inodeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Keeps only the permission bits, so the result compares directly to values like 0600.
mode_t modeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

} // namespace

class tst_SysConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void instanceAndPlainMembers();
    void noFilesLeaveDefaultsAndWarn();
    void loadSections_data();
    void loadSections();
    void saveLoadRoundTrip();
    void passwordSavedOnlyWhenAsked_data();
    void passwordSavedOnlyWhenAsked();
    void motorModelFile_data();
    void motorModelFile();
    void isMotorModel63_data();
    void isMotorModel63();
    void isEnglish_data();
    void isEnglish();
    void failedSaveKeepsFileAndLogsError_data();
    void failedSaveKeepsFileAndLogsError();
    void readOnlyFolder_data();
    void readOnlyFolder();
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();
    void inPlaceRewriteFailures_data();
    void inPlaceRewriteFailures();
    void inPlaceRewriteKilledBetweenWrites_data();
    void inPlaceRewriteKilledBetweenWrites();
    void reservedMembersStayOutOfFile();
    void savedFileIsOwnerOnly_data();
    void savedFileIsOwnerOnly();

private:
    QString configPath() const { return m_dir->filePath(QStringLiteral("Config.json")); }
    std::unique_ptr<JsonConfig> loadedConfig() const;
    void writeEmptyModelList();

    // Recreated in init and destroyed in cleanup, so each test function gets its own empty folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousDir;
};

void tst_SysConfig::init()
{
    // Pending entries and stored rows are both dropped, so runLogContents sees only this test's
    // messages.
    RunLogTableModel::getInstance().takePending();
    RunLogTableModel::getInstance().clear();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void tst_SysConfig::cleanup()
{
    QDir::setCurrent(m_previousDir);
    // If a test fails between making "program" read-only and restoring it, the temporary folder
    // could not delete its files. When "program" does not exist, the failed chmod does no harm.
    changeMode(m_dir->filePath(QStringLiteral("program")), 0755); // removable again
    // The current directory has already moved out of the folder before it is removed.
    m_dir.reset();
}

// A fresh configuration loaded from the test's folder.
std::unique_ptr<JsonConfig> tst_SysConfig::loadedConfig() const
{
    auto config = std::make_unique<JsonConfig>();
    // The path must be set before loading, which reads from it.
    config->setPath(m_dir->path());
    config->loadConfig();
    return config;
}

void tst_SysConfig::writeEmptyModelList()
{
    // Tests that care only about Config.json write this so that loading logs no model-file
    // warning. The relative name lands in the test folder, which is the current directory.
    QVERIFY(writeFile(QStringLiteral("63MotorModel.json"), R"({"63MotorModel": []})"));
}

void tst_SysConfig::instanceAndPlainMembers()
{
    SysConfig &config = SysConfig::getInstance();
    QCOMPARE(&SysConfig::getInstance(), &config);
    // getInstance hands back the same object every time, and it is a JsonConfig.
    QVERIFY(dynamic_cast<JsonConfig *>(&config));

    JsonConfig fresh;
    fresh.setHardVersion(QStringLiteral("AB0010-485-HB"));
    QCOMPARE(fresh.hardVersion, QStringLiteral("AB0010-485-HB"));
    QCOMPARE(fresh.getfVolValue(0), 0.0f);
    // On a fresh object, index 0 and index -1 both give 0.
    QCOMPARE(fresh.getfVolValue(-1), 0.0f);
}

void tst_SysConfig::noFilesLeaveDefaultsAndWarn()
{
    const std::unique_ptr<JsonConfig> config = loadedConfig();

    QCOMPARE(config->type, QStringLiteral("Kelmarin: USB-485"));
    QCOMPARE(config->devNo, QString());
    QCOMPARE(config->port, QString());
    QCOMPARE(config->baudRate, QStringLiteral("115200bps"));
    QCOMPARE(config->dataBit, QStringLiteral("8"));
    QCOMPARE(config->stopBit, QStringLiteral("1"));
    QCOMPARE(config->parity, QStringLiteral("No verification"));
    QCOMPARE(config->ip, QString());
    QCOMPARE(config->nIpport, 0);
    QCOMPARE(config->bAutoScan, true);
    QCOMPARE(config->nStartAddr, 1);
    QCOMPARE(config->nStopAddr, 10);
    QCOMPARE(config->nDBServerPort, 0);
    QCOMPARE(config->bSavePwd, false);
    QCOMPARE(config->strEraseChip, QString());

    // Three warnings, in this order: Config.json failed to open, Config.json error1, and the model
    // file failed to open.
    QCOMPARE(runLogContents(RunLogTableModel::Warning, s_topic),
             QStringList({"./Config.json open faild", "./Config.json error1",
                          "./63MotorModel.json open faild"}));
}

// A present ModbusDev section replaces the defaults member by member. A missing key or a value of
// the wrong JSON type gives an empty or zero value, not the default: without nStopAddr it is 0,
// not 10. Only an absent section or unparsable text keeps the defaults.
void tst_SysConfig::loadSections_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("nStartAddr");
    QTest::addColumn<int>("nStopAddr");
    QTest::addColumn<bool>("bAutoScan");
    QTest::addColumn<QString>("strDBName");
    QTest::addColumn<QStringList>("warnings");

    const QStringList none;
    QTest::newRow("full ModbusDev")
            << QByteArray(R"({"ModbusDev": {"type": "RS-485", "nStartAddr": 3, "nStopAddr": 9,
                          "bAutoScan": false}, "DatabaseServer": {"DB": "prod"}})")
            << "RS-485" << 3 << 9 << false << "prod" << none;
    QTest::newRow("ModbusDev without nStopAddr")
            << QByteArray(
                       R"({"ModbusDev": {"type": "RS-485", "nStartAddr": 3, "bAutoScan": true}})")
            << "RS-485" << 3 << 0 << true << "" << none;
    QTest::newRow("ModbusDev value of another type")
            << QByteArray(R"({"ModbusDev": {"type": 7, "nStartAddr": "5", "nStopAddr": 2.5,
                          "bAutoScan": "true"}})")
            << "" << 0 << 0 << false << "" << none;
    QTest::newRow("ModbusDev not an object")
            << QByteArray(R"({"ModbusDev": 5, "DatabaseServer": 5})") << "" << 0 << 0 << false << ""
            << none;
    QTest::newRow("ModbusDev absent")
            << QByteArray("{}") << "Kelmarin: USB-485" << 1 << 10 << true << "" << none;
    QTest::newRow("not JSON") << QByteArray("{\"ModbusDev\": {") << "Kelmarin: USB-485" << 1 << 10
                              << true << "" << QStringList{"./Config.json error1"};
    QTest::newRow("UTF-8 with byte-order mark")
            << QByteArray("\xEF\xBB\xBF{\"ModbusDev\": {\"type\": \"\xE4\xB8\xB2\xE5\x8F\xA3\"}}")
            << QStringLiteral("串口") << 0 << 0 << false << "" << none;
}

// Each row writes an empty model list first, so the only warnings left come from Config.json.
void tst_SysConfig::loadSections()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, type);
    QFETCH(int, nStartAddr);
    QFETCH(int, nStopAddr);
    QFETCH(bool, bAutoScan);
    QFETCH(QString, strDBName);
    QFETCH(QStringList, warnings);

    writeEmptyModelList();
    QVERIFY(writeFile(configPath(), file));
    const std::unique_ptr<JsonConfig> config = loadedConfig();

    QCOMPARE(config->type, type);
    QCOMPARE(config->nStartAddr, nStartAddr);
    QCOMPARE(config->nStopAddr, nStopAddr);
    QCOMPARE(config->bAutoScan, bAutoScan);
    QCOMPARE(config->strDBName, strDBName);
    QCOMPARE(runLogContents(RunLogTableModel::Warning, s_topic), warnings);
}

void tst_SysConfig::saveLoadRoundTrip()
{
    JsonConfig saved;
    saved.setPath(m_dir->path());
    saved.strDBServerIP = QStringLiteral("10.0.0.2");
    saved.nDBServerPort = 3306;
    saved.strDBName = QStringLiteral("prod");
    saved.strJLinkPath = QStringLiteral("C:/工具/JLink.exe");
    saved.strProjPath3 = QStringLiteral("p3");
    saved.strEraseChip = QStringLiteral("1");
    saved.nUserID = 42;
    saved.strRealName = QStringLiteral("张三");
    saved.strPassword = QStringLiteral("secret");
    saved.bSavePwd = true;
    saved.type = QStringLiteral("串口");
    saved.devNo = QStringLiteral("0");
    saved.port = QStringLiteral("ttyUSB0");
    saved.baudRate = QStringLiteral("9600bps");
    saved.ip = QStringLiteral("192.168.1.10");
    saved.nIpport = 502;
    saved.bAutoScan = false;
    saved.nStartAddr = 5;
    saved.nStopAddr = 247;
    saved.strWMType = QStringLiteral("WM");
    saved.saveConfig();

    const QByteArray file = readFile(configPath());
    // Four spaces before the key show the file is written indented, not compact.
    QVERIFY(file.contains("\n    \"CurrentUser\": {\n")); // indented
    const QJsonObject root = QJsonDocument::fromJson(file).object();
    // QJsonObject lists its keys sorted, so these comparisons do not depend on the order the
    // sections were written in.
    QCOMPARE(root.keys(),
             QStringList({"CurrentUser", "DatabaseServer", "ModbusDev", "Program", "WMCfg"}));
    QCOMPARE(root.value("ModbusDev").toObject().keys(),
             QStringList({"bAutoScan", "baudRate", "dataBit", "devNo", "ip", "nIpport",
                          "nStartAddr", "nStopAddr", "parity", "port", "stopBit", "type"}));
    QCOMPARE(root.value("Program").toObject().size(), 8);
    QCOMPARE(root.value("CurrentUser").toObject().size(), 5);

    writeEmptyModelList();
    const std::unique_ptr<JsonConfig> loaded = loadedConfig();
    QCOMPARE(loaded->strJLinkPath, saved.strJLinkPath);
    QCOMPARE(loaded->strRealName, saved.strRealName);
    QCOMPARE(loaded->type, saved.type);
    QCOMPARE(loaded->nIpport, 502);
    QCOMPARE(loaded->bAutoScan, false);
    QCOMPARE(loaded->nStopAddr, 247);

    // Saving what was loaded gives the same file: every member made the trip.
    QVERIFY(QFile::rename(configPath(), m_dir->filePath("first.json")));
    loaded->saveConfig();
    QCOMPARE(readFile(configPath()), file);
    // Loading a file this code saved logs no warning.
    QVERIFY(runLogContents(RunLogTableModel::Warning, s_topic).isEmpty());
}

// The Password key is always written as a string; it holds the password only when bSavePwd is set.
void tst_SysConfig::passwordSavedOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("savePwd");
    QTest::addColumn<QString>("stored");
    QTest::newRow("SavePwd false") << false << "";
    QTest::newRow("SavePwd true") << true << "secret";
}

void tst_SysConfig::passwordSavedOnlyWhenAsked()
{
    QFETCH(bool, savePwd);
    QFETCH(QString, stored);

    JsonConfig config;
    config.setPath(m_dir->path());
    config.strPassword = QStringLiteral("secret");
    config.bSavePwd = savePwd;
    config.saveConfig();

    const QJsonObject user = readJsonObject(configPath()).value("CurrentUser").toObject();
    QVERIFY(user.value("Password").isString());
    QCOMPARE(user.value("Password").toString(), stored);
    QCOMPARE(config.strPassword, QStringLiteral("secret")); // memory untouched
}

// error1 marks text that is not JSON or is not an object at the top level. error2 marks a missing
// "63MotorModel" key or a value that is not an array. Array elements that are not strings are
// skipped without a warning.
void tst_SysConfig::motorModelFile_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QStringList>("models");

    const QStringList none;
    QTest::newRow("missing") << false << QByteArray()
                             << QStringList{"./63MotorModel.json open faild"} << none;
    QTest::newRow("not JSON") << true << QByteArray("[\"0010")
                              << QStringList{"./63MotorModel.json error1"} << none;
    QTest::newRow("array at the top") << true << QByteArray(R"(["0010-485-HB"])")
                                      << QStringList{"./63MotorModel.json error1"} << none;
    QTest::newRow("key missing") << true << QByteArray(R"({"models": ["0010-485-HB"]})")
                                 << QStringList{"./63MotorModel.json error2"} << none;
    QTest::newRow("value is a string") << true << QByteArray(R"({"63MotorModel": "0010-485-HB"})")
                                       << QStringList{"./63MotorModel.json error2"} << none;
    QTest::newRow("strings kept, others skipped")
            << true
            << QByteArray(R"({"63MotorModel": ["0010-485-HB", 5, null, ["x"], "0020-232"]})")
            << none << QStringList{"0010-485-HB", "0020-232"};
}

void tst_SysConfig::motorModelFile()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, warnings);
    QFETCH(QStringList, models);

    // A Config.json of "{}" loads without a warning, so every warning compared here comes from the
    // model file.
    QVERIFY(writeFile(configPath(), "{}"));
    if (exists)
        QVERIFY(writeFile(QStringLiteral("63MotorModel.json"), content));
    const std::unique_ptr<JsonConfig> config = loadedConfig();

    QCOMPARE(runLogContents(RunLogTableModel::Warning, s_topic), warnings);
    // Each model kept is logged as a Debug entry, in file order.
    QCOMPARE(runLogContents(RunLogTableModel::Debug, s_topic), models);
    for (const QString &model : models)
        QVERIFY(config->isMotorModel63(model));
}

// Leading ASCII letters are stripped and the rest must equal a listed model exactly, with the same
// case. A leading digit stops the stripping, and a non-ASCII letter is not stripped.
void tst_SysConfig::isMotorModel63_data()
{
    QTest::addColumn<QString>("hardwareVersion");
    QTest::addColumn<bool>("member");
    QTest::newRow("exact") << "0010-485-HB" << true;
    QTest::newRow("leading letters skipped") << "ABC0010-485-HB" << true;
    QTest::newRow("lower-case letters skipped") << "abZ0010-485-HB" << true;
    QTest::newRow("case-sensitive") << "0010-485-hb" << false;
    QTest::newRow("trailing text") << "0010-485-HBX" << false;
    QTest::newRow("digit before the letters") << "1AB0010-485-HB" << false;
    QTest::newRow("non-ASCII letter not skipped") << "É0010-485-HB" << false;
    QTest::newRow("letters only: empty rest") << "ABC" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_SysConfig::isMotorModel63()
{
    QFETCH(QString, hardwareVersion);
    QFETCH(bool, member);

    QVERIFY(writeFile(QStringLiteral("63MotorModel.json"), R"({"63MotorModel": ["0010-485-HB"]})"));
    const std::unique_ptr<JsonConfig> config = loadedConfig();
    QCOMPARE(config->isMotorModel63(hardwareVersion), member);
}

// True only when every character is an ASCII letter, so the empty string passes.
void tst_SysConfig::isEnglish_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("english");
    QTest::newRow("letters") << "abcXYZ" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("digit") << "ab1" << false;
    QTest::newRow("space") << "ab c" << false;
    QTest::newRow("Latin-1 letter") << "abé" << false;
    QTest::newRow("Chinese") << "电机" << false;
}

void tst_SysConfig::isEnglish()
{
    QFETCH(QString, text);
    QFETCH(bool, english);
    QCOMPARE(JsonConfig().isEnglish(text), english);
}

void tst_SysConfig::failedSaveKeepsFileAndLogsError_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("Config.json is a folder") << "folder";
    QTest::newRow("configuration folder missing") << "missing";
    QTest::newRow("disk full while writing") << "full";
}

void tst_SysConfig::failedSaveKeepsFileAndLogsError()
{
    QFETCH(QString, failure);

    JsonConfig config;
    config.setPath(m_dir->path());
    const QByteArray previous = "{\"previous\": true}\n";
    // "folder" puts a directory where Config.json goes, "missing" points the config at a folder
    // that does not exist, and "full" has a previous file in place and caps file size at 64 bytes.
    if (failure == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(configPath()));
    else if (failure == QLatin1String("missing"))
        config.setPath(m_dir->filePath(QStringLiteral("absent")));
    else
        QVERIFY(writeFile(configPath(), previous));

    expectSaveFailureWarning();
    {
        // The new file is far longer than the limit; the old one is already there.
        std::unique_ptr<FileSizeLimit> limit;
        if (failure == QLatin1String("full"))
            limit = std::make_unique<FileSizeLimit>(64);
        config.saveConfig();
    }

    const QStringList errors = runLogContents(RunLogTableModel::Error, s_topic);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("./Config.json save failed")),
             qPrintable(errors.first()));
    if (failure == QLatin1String("folder"))
        QVERIFY(QFileInfo(configPath()).isDir());
    else if (failure == QLatin1String("missing"))
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("absent"))));
    else
        QCOMPARE(readFile(configPath()), previous);
    // Hidden files are counted too, so a leftover temporary file would show whatever its name. In
    // the folder case Config.json is a directory and does not count as a file.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(),
             failure == QLatin1String("full") ? 1 : 0); // no temporary file left behind
}

// A folder that takes no new file (an installation folder of another user)
// with a Config.json the user may write: the file is rewritten in place.
// The user is never root here, which could write anywhere.
void tst_SysConfig::readOnlyFolder_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<bool>("saved");
    QTest::newRow("file writable: rewritten in place") << true << 0644 << true;
    QTest::newRow("file read-only too") << true << 0444 << false;
    QTest::newRow("no file, none can be made") << false << 0 << false;
}

void tst_SysConfig::readOnlyFolder()
{
    QFETCH(bool, fileExists);
    QFETCH(int, fileMode);
    QFETCH(bool, saved);

    const QString folder = m_dir->filePath(QStringLiteral("program"));
    const QString path = QDir(folder).filePath(QStringLiteral("Config.json"));
    const QByteArray previous = "{\"ModbusDev\": {\"port\": \"old\"}}\n";
    QVERIFY(QDir().mkdir(folder));
    if (fileExists) {
        QVERIFY(writeFile(path, previous));
        // The unprivileged user owns the file, so its mode bits decide whether that user may write
        // it. For a user who is not root, uid() is that user's own uid.
        QCOMPARE(::chown(QFile::encodeName(path).constData(), UnprivilegedUser::uid(), gid_t(-1)),
                 0);
        QCOMPARE(changeMode(path, mode_t(fileMode)), 0);
    }
    // QTemporaryDir creates its folder 0700, which an unprivileged user could not enter.
    QCOMPARE(changeMode(m_dir->path(), 0755), 0);
    // 0555 lets no new entry be made, so the save cannot make a temporary file here.
    QCOMPARE(changeMode(folder, 0555), 0);

    JsonConfig config;
    config.setPath(folder);
    config.port = QStringLiteral("ttyUSB7");
    if (!saved)
        expectSaveFailureWarning();
    {
        // The user switches back at the end of this block, before the folder is made writable
        // again; an unprivileged user could not do that for a folder it does not own.
        const UnprivilegedUser user;
        QVERIFY2(user.isUnprivileged(), "cannot act as an unprivileged user");
        config.saveConfig();
    }
    QCOMPARE(changeMode(folder, 0755), 0);

    const QStringList errors = runLogContents(RunLogTableModel::Error, s_topic);
    if (saved) {
        QCOMPARE(errors, QStringList());
        QCOMPARE(readJsonObject(path).value("ModbusDev").toObject().value("port").toString(),
                 QStringLiteral("ttyUSB7"));
        // A saved file ends up 0600, even when the file it replaced was 0644.
        QCOMPARE(modeOf(path), mode_t(0600));
    } else {
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("./Config.json save failed: ")),
                 qPrintable(errors.first()));
        QCOMPARE(QFileInfo::exists(path), fileExists);
        if (fileExists)
            QCOMPARE(readFile(path), previous);
    }
    // The save leaves nothing new in the folder: only the old file, if one existed.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), fileExists ? 1 : 0);
}

void tst_SysConfig::fullDiskKeepsOldFile_data()
{
    QTest::addColumn<bool>("smallDisk"); // else a limit on the file size
    QTest::addColumn<bool>("inPlace"); // the folder takes no temporary file
    // The old file's exact size in bytes.
    QTest::addColumn<int>("oldSize");
    // Bytes the file may grow by under the limit; on the small disk, -1
    // fills the disk and any other value leaves it empty.
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("setting"); // characters of one setting in the new text
    QTest::addColumn<QString>("cause"); // empty: saved

    // Worked sizes: "limit partway" caps the file at 300 + 1000 = 1300 bytes, far below the
    // roughly 5700 bytes of new text. "shorter text under the limit" caps it at 3000, and the
    // 700-byte text fits. On the small disk, a 4096-byte old file fills one page exactly, so the
    // first new byte needs a page the filled disk lacks. A 3000-byte file leaves 1096 free bytes
    // in its page before the write is refused. A 9000-byte file shrinks and needs no new space.
    const QString tooLarge = QStringLiteral("File too large");
    const QString noSpace = QStringLiteral("No space left on device");
    // The new text without the setting is about 700 bytes.
    QTest::newRow("in place, limit at the old end")
            << false << true << 300 << 0 << 5000 << tooLarge;
    QTest::newRow("in place, limit partway") << false << true << 300 << 1000 << 5000 << tooLarge;
    QTest::newRow("in place, shorter text under the limit")
            << false << true << 3000 << 0 << 0 << QString();
    QTest::newRow("temporary file, limit") << false << false << 300 << 0 << 5000 << tooLarge;
    QTest::newRow("temporary file, under the limit")
            << false << false << 300 << 100000 << 5000 << QString();
    // The small disk has four pages of 4096 bytes; the rest is filled.
    QTest::newRow("in place, disk full at the first new byte")
            << true << true << 4096 << -1 << 5000 << noSpace;
    QTest::newRow("in place, disk full partway") << true << true << 3000 << -1 << 5000 << noSpace;
    QTest::newRow("in place, shorter text on a full disk")
            << true << true << 9000 << -1 << 0 << QString();
    QTest::newRow("in place, longer text with room")
            << true << true << 300 << 0 << 5000 << QString();
    QTest::newRow("temporary file, disk full") << true << false << 300 << -1 << 5000 << noSpace;
}

// Whatever the disk refuses, Config.json holds its old text or the whole new
// one, and a failure names its cause.
void tst_SysConfig::fullDiskKeepsOldFile()
{
    QFETCH(bool, smallDisk);
    QFETCH(bool, inPlace);
    QFETCH(int, oldSize);
    QFETCH(int, room);
    QFETCH(int, setting);
    QFETCH(QString, cause);

    const QString folder = m_dir->filePath(QStringLiteral("program"));
    const QString path = QDir(folder).filePath(QStringLiteral("Config.json"));
    QVERIFY(QDir().mkdir(folder));
    QCOMPARE(changeMode(m_dir->path(), 0755), 0);
    // The tmpfs is mounted over the empty folder before the old file is written, so the file lives
    // on the small disk.
    std::unique_ptr<SmallDisk> disk;
    if (smallDisk) {
        disk = std::make_unique<SmallDisk>(folder, "16k");
        if (!disk->isMounted())
            QSKIP("no tmpfs can be mounted here (needs root)");
    }
    QByteArray previous = R"({"ModbusDev": {"type": "Modbus TCP", "ip": "10.0.0.9"}, "x": ")";
    // Pads with 'o' so the file is exactly oldSize bytes. The 3 subtracted are the closing quote,
    // brace and newline. For oldSize 300, the padding is 300 minus the prefix length minus 3.
    previous += QByteArray(oldSize - previous.size() - 3, 'o') + "\"}\n";
    QCOMPARE(previous.size(), oldSize);
    QVERIFY(writeFile(path, previous));
    QCOMPARE(::chown(QFile::encodeName(path).constData(), UnprivilegedUser::uid(), gid_t(-1)), 0);
    // Filled only after the old file is in place, so that file keeps its pages.
    if (room < 0)
        QVERIFY(fillDisk(QDir(folder).filePath(QStringLiteral("filler"))));
    // 0777 lets the unprivileged user create a temporary file and rename it over Config.json; 0555
    // forces the in-place rewrite.
    QCOMPARE(changeMode(folder, inPlace ? 0555 : 0777), 0);
    const ino_t oldInode = inodeOf(path);

    JsonConfig config;
    config.setPath(folder);
    config.type = QStringLiteral("Modbus RTU");
    config.strWMType = QString(setting, QLatin1Char('w'));
    if (!cause.isEmpty())
        expectSaveFailureWarning();
    {
        const UnprivilegedUser user;
        QVERIFY(user.isUnprivileged());
        std::unique_ptr<FileSizeLimit> limit;
        // The cap is the old size plus the room. For example, 300 + 0 lets the file grow by
        // nothing.
        if (!smallDisk)
            limit = std::make_unique<FileSizeLimit>(rlim_t(oldSize + room));
        config.saveConfig();
    }
    QCOMPARE(changeMode(folder, 0755), 0);

    const QStringList errors = runLogContents(RunLogTableModel::Error, s_topic);
    if (cause.isEmpty()) {
        QCOMPARE(errors, QStringList());
        const QJsonObject saved = readJsonObject(path);
        QCOMPARE(saved.value("ModbusDev").toObject().value("type").toString(),
                 QStringLiteral("Modbus RTU"));
        QCOMPARE(saved.value("WMCfg").toObject().value("WMType").toString(), config.strWMType);
        // A temporary file replaced it, where the folder took one.
        QCOMPARE(inodeOf(path) == oldInode, inPlace);
    } else {
        // On failure the old text stays byte for byte, exactly one error names the cause, and a
        // fresh load still reads the old type and ip.
        QCOMPARE(readFile(path), previous);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("./Config.json save failed: ") + cause),
                 qPrintable(errors.first()));
        JsonConfig next;
        next.setPath(folder);
        next.loadConfig();
        QCOMPARE(next.type, QStringLiteral("Modbus TCP"));
        QCOMPARE(next.ip, QStringLiteral("10.0.0.9"));
    }
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    // The filler is left out; anything else besides Config.json would be a temporary file that was
    // left behind.
    files.removeOne(QStringLiteral("filler"));
    QCOMPARE(files, QStringList{"Config.json"});
}

void tst_SysConfig::inPlaceRewriteFailures_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("budget"); // bytes written before the device refuses
    QTest::addColumn<bool>("recovers");
    QTest::addColumn<bool>("rewritten");
    QTest::addColumn<bool>("damaged"); // the old content could not be put back

    // The old content is 100 bytes, so the longer text is 400 bytes, the shorter one 40, and equal
    // length is 100. "refused at once" has budget 0. "refused partway" stops after 150 bytes. The
    // rows marked "put back" recover after the refusal, so the old bytes can be written again. The
    // last row cannot write them again, and the error must say the file may be damaged.
    const QByteArray longer = QByteArray(400, 'n');
    const QByteArray shorter = QByteArray(40, 's');
    QTest::newRow("longer text fits") << longer << qint64(1000) << false << true << false;
    QTest::newRow("shorter text fits") << shorter << qint64(1000) << false << true << false;
    QTest::newRow("equal length fits")
            << QByteArray(100, 'e') << qint64(100) << false << true << false;
    QTest::newRow("longer text refused at once") << longer << qint64(0) << false << false << false;
    QTest::newRow("longer text refused partway")
            << longer << qint64(150) << false << false << false;
    QTest::newRow("longer text refused over the old bytes, put back")
            << longer << qint64(310) << true << false << false;
    QTest::newRow("shorter text refused partway, put back")
            << shorter << qint64(10) << true << false << false;
    QTest::newRow("shorter text refused partway, cannot be put back")
            << shorter << qint64(10) << false << false << true;
}

// The file holds the old content or the whole text, or the reason says it
// may hold neither.
void tst_SysConfig::inPlaceRewriteFailures()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, budget);
    QFETCH(bool, recovers);
    QFETCH(bool, rewritten);
    QFETCH(bool, damaged);

    // Plain bytes, not JSON, because rewriteInPlace works on the raw content.
    const QByteArray previous(100, 'o');
    QVERIFY(writeFile(configPath(), previous));
    FaultyFile file(configPath(), budget, recovers);
    // Unbuffered sends each write straight to FaultyFile::writeData, so the budget counts real
    // writes.
    QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
    QString error;
    QCOMPARE(ConfigFile::rewriteInPlace(file, text, &error), rewritten);
    file.close();

    const QByteArray content = readFile(configPath());
    if (rewritten) {
        QCOMPARE(content, text);
        QCOMPARE(error, QString());
    } else if (damaged) {
        // A damaged file holds neither the old content nor the new.
        QVERIFY(content != previous && content != text);
        QVERIFY2(error.startsWith(QStringLiteral("Input/output error")) &&
                         error.endsWith(QStringLiteral("the file may be damaged")),
                 qPrintable(error));
    } else {
        QCOMPARE(content, previous);
        QCOMPARE(error, QStringLiteral("Input/output error"));
    }
}

void tst_SysConfig::inPlaceRewriteKilledBetweenWrites_data()
{
    // The length of the WMType value sets how long each text is, so each row tests growing,
    // shrinking or equal length.
    QTest::addColumn<int>("oldSetting"); // characters of one setting in the old text
    QTest::addColumn<int>("newSetting");
    QTest::newRow("longer text") << 10 << 3000;
    QTest::newRow("shorter text") << 3000 << 10;
    QTest::newRow("same length") << 500 << 500;
}

// A process killed at any point between the writes of an in-place rewrite
// leaves a file that the next start reads as the old settings or the new.
void tst_SysConfig::inPlaceRewriteKilledBetweenWrites()
{
    QFETCH(int, oldSetting);
    QFETCH(int, newSetting);

    // The old and new settings differ in type and in the WMType value, so any mix of the two texts
    // is caught.
    const auto settings = [](const char *type, int setting, char c) {
        return QJsonObject{{"ModbusDev", QJsonObject{{"type", type}, {"ip", "10.0.0.9"}}},
                           {"WMCfg", QJsonObject{{"WMType", QString(setting, QLatin1Char(c))}}}};
    };
    const QJsonObject oldObject = settings("Modbus TCP", oldSetting, 'o');
    const QJsonObject newObject = settings("Modbus RTU", newSetting, 'n');
    QVERIFY(writeFile(configPath(), QJsonDocument(oldObject).toJson()));
    const QByteArray text = QJsonDocument(newObject).toJson();

    RecordingFile file(configPath());
    QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
    QString error;
    QVERIFY2(ConfigFile::rewriteInPlace(file, text, &error), qPrintable(error));
    file.close();
    QCOMPARE(readFile(configPath()), text);
    // At least one write happened, so at least one state was recorded.
    QVERIFY(!file.states.isEmpty());
    // Every snapshot must parse without error and equal the old settings or the new ones. Leftover
    // tail bytes or half-written text would fail here.
    for (int i = 0; i < file.states.size(); ++i) {
        QJsonParseError parsed{};
        const QJsonObject read = QJsonDocument::fromJson(file.states.at(i), &parsed).object();
        QVERIFY2(parsed.error == QJsonParseError::NoError &&
                         (read == oldObject || read == newObject),
                 qPrintable(QStringLiteral("state %1: %2 at %3")
                                    .arg(i)
                                    .arg(parsed.errorString())
                                    .arg(parsed.offset)));
    }
}

// The three members without a key keep their defaults through loading and
// are not written.
void tst_SysConfig::reservedMembersStayOutOfFile()
{
    JsonConfig saved;
    saved.setPath(m_dir->path());
    QCOMPARE(saved.nReserved1, 10);
    QCOMPARE(saved.nReserved2, 0);
    QCOMPARE(saved.strReserved, QStringLiteral("V1.4.8.a2"));
    saved.nReserved1 = 1;
    saved.nReserved2 = 2;
    saved.strReserved = QStringLiteral("changed");
    saved.saveConfig();
    // Only the string value is searched for, since it is the one value distinctive enough to find
    // in the file.
    QVERIFY(!readFile(configPath()).contains("changed"));

    writeEmptyModelList();
    const std::unique_ptr<JsonConfig> loaded = loadedConfig();
    QCOMPARE(loaded->nReserved1, 10);
    QCOMPARE(loaded->nReserved2, 0);
    QCOMPARE(loaded->strReserved, QStringLiteral("V1.4.8.a2"));
}

// The saved file is 0600, whether it is new or replaces a file anyone could read.
void tst_SysConfig::savedFileIsOwnerOnly_data()
{
    QTest::addColumn<bool>("existedReadable");
    QTest::newRow("new file") << false;
    QTest::newRow("replacing a 0644 file") << true;
}

void tst_SysConfig::savedFileIsOwnerOnly()
{
    QFETCH(bool, existedReadable);

    if (existedReadable) {
        QVERIFY(writeFile(configPath(), "{}"));
        QCOMPARE(::chmod(QFile::encodeName(configPath()).constData(), 0644), 0);
    }
    JsonConfig config;
    config.setPath(m_dir->path());
    config.saveConfig();

    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(configPath()).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
}

// Runs with a core application only: no widgets are needed to load or save the configuration.
QTEST_GUILESS_MAIN(tst_SysConfig)

#include "tst_sysconfig.moc"
