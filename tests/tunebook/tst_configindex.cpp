// The configuration index: which parameter file serves which hardware
// version, and which index files are refused.
#include <configindex.h>

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

// Each row writes an index to a temporary file and loads it through ConfigIndex or readJsonFile.
class tst_ConfigIndex : public QObject
{
    Q_OBJECT
private slots:
    void fileForVersion_data();
    void fileForVersion();
    void refusedIndex_data();
    void refusedIndex();
    void readJsonFileReportsOpening();
};

namespace {

// Put in front of file contents to check that loading accepts a leading byte-order mark.
const QByteArray kBom("\xEF\xBB\xBF");

// Always writes the same file name in dir, so a second call overwrites the first;
// readJsonFileReportsOpening relies on this to rewrite one path. A failed write aborts the run
// through qFatal instead of failing a row.
QString writeFile(const QTemporaryDir &dir, const QByteArray &content)
{
    const QString path = dir.filePath("ConfigIndex.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

void tst_ConfigIndex::fileForVersion_data()
{
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("file");
    // Default is the empty string here, and loading still has to succeed with it.
    const QByteArray shipped(R"({"Default":"","ConfigFiles":[
        {"FileName":"ParameterConfig2.json","Hardwares":["9926A-485-A","9926A-485-B"]},
        {"FileName":"ParameterConfig.json","Hardwares":["9926-485-VB"]}]})");
    QTest::newRow("listed") << shipped << "9926A-485-B"
                            << "ParameterConfig2.json";
    QTest::newRow("other file") << shipped << "9926-485-VB"
                                << "ParameterConfig.json";
    // Versions are matched case-sensitively.
    QTest::newRow("case differs") << shipped << "9926a-485-b"
                                  << "";
    QTest::newRow("unlisted") << shipped << "9936A-485-A"
                              << "";
    // A prefix of a listed version does not match; only the whole text does.
    QTest::newRow("part of a listed text") << shipped << "9926A-485"
                                           << "";
    QTest::newRow("byte-order mark") << kBom + shipped << "9926-485-VB"
                                     << "ParameterConfig.json";
    // When two files list the same version, the one whose name sorts first wins, whatever their
    // order in the array.
    QTest::newRow("listed twice: the name that sorts first")
            << QByteArray(R"({"Default":"","ConfigFiles":[
                   {"FileName":"b.json","Hardwares":["V1"]},
                   {"FileName":"a.json","Hardwares":["V1"]}]})")
            << "V1"
            << "a.json";
    // A later entry for the same file name replaces that file's version list, so V1 no longer maps
    // anywhere.
    QTest::newRow("later entry of the same file replaces the list")
            << QByteArray(R"({"Default":"","ConfigFiles":[
                   {"FileName":"a.json","Hardwares":["V1"]},
                   {"FileName":"a.json","Hardwares":["V2"]}]})")
            << "V1"
            << "";
    // Non-string items in Hardwares are skipped, and the strings beside them still count.
    QTest::newRow("non-text versions skipped") << QByteArray(R"({"Default":"","ConfigFiles":[
                   {"FileName":"a.json","Hardwares":[7,"V1",null]}]})")
                                               << "V1"
                                               << "a.json";
    // Both an entry without FileName and an entry that is not an object are skipped.
    QTest::newRow("entry without a file name skipped")
            << QByteArray(R"({"Default":"","ConfigFiles":[{"Hardwares":["V1"]},"x",
                   {"FileName":"c.json","Hardwares":["V1"]}]})")
            << "V1"
            << "c.json";
}

void tst_ConfigIndex::fileForVersion()
{
    QFETCH(QByteArray, index);
    QFETCH(QString, version);
    QFETCH(QString, file);
    QTemporaryDir dir;
    ConfigIndex configIndex;
    QVERIFY(configIndex.load(writeFile(dir, index)));
    QCOMPARE(configIndex.fileFor(version), file);
}

void tst_ConfigIndex::refusedIndex_data()
{
    QTest::addColumn<QByteArray>("index");
    QTest::newRow("config files not an array")
            << QByteArray(R"({"Default":"a.json","ConfigFiles":{"FileName":"a.json"}})");
    // A missing Default key refuses the whole index, even when ConfigFiles is valid.
    QTest::newRow("no default") << QByteArray(
            R"({"ConfigFiles":[{"FileName":"a.json","Hardwares":["V1"]}]})");
    QTest::newRow("top level an array") << QByteArray(R"([{"Default":"a.json"}])");
    QTest::newRow("not JSON") << QByteArray("{\"Default\":\"a.json\",");
    QTest::newRow("empty file") << QByteArray();
}

void tst_ConfigIndex::refusedIndex()
{
    QFETCH(QByteArray, index);
    QTemporaryDir dir;
    ConfigIndex configIndex;
    // A refused index leaves no default, no files and no version mapping behind.
    QVERIFY(!configIndex.load(writeFile(dir, index)));
    QVERIFY(configIndex.defaultFile().isEmpty());
    QVERIFY(configIndex.files().isEmpty());
    QCOMPARE(configIndex.fileFor("V1"), QString());
}

void tst_ConfigIndex::readJsonFileReportsOpening()
{
    QTemporaryDir dir;
    QJsonDocument document;
    bool opened = true;
    // opened starts true, so this shows that a missing file sets it to false, while a file that
    // opens but does not parse leaves it true.
    QVERIFY(!readJsonFile(dir.filePath("missing.json"), &document, &opened));
    QVERIFY(!opened);
    const QString path = writeFile(dir, kBom + "[1,2");
    QVERIFY(!readJsonFile(path, &document, &opened));
    QVERIFY(opened);
    // Overwrites the same path with a valid index behind the byte-order mark.
    writeFile(dir, kBom + R"({"Default":"x.json","ConfigFiles":[]})");
    QVERIFY(readJsonFile(path, &document, &opened));
    QCOMPARE(document.object().value("Default").toString(), QString("x.json"));
    ConfigIndex configIndex;
    // An empty ConfigFiles array is accepted.
    QVERIFY(configIndex.load(path));
    QCOMPARE(configIndex.defaultFile(), QString("x.json"));
}

QTEST_MAIN(tst_ConfigIndex)
#include "tst_configindex.moc"
