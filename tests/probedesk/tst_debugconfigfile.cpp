/*
 * Exercises the two line-file formats behind DebugConfigFile. One is a JSON array of objects. The
 * other is a workbook whose first sheet holds a header row, a row count in F1 and one row per
 * line. Each test saves and loads through DebugConfigFile_json or DebugConfigFile_excel, then
 * compares lines as pipe-joined strings from linesText. Every slot runs in a fresh temporary
 * directory created by init. The factory test maps file names to classes and format values, and
 * the other tests fix the codes load and save return (0 on success, a negative value for each
 * failure built here). Two tests run Python 3 with openpyxl to check that workbooks written by
 * either side read back the same.
 */
#include "debugconfigfile.h"
#include "debugline.h"
#include "debugconfigfile_excel.h"
#include "debugconfigfile_json.h"
#include "python3run.h"
#include "xlsxworkbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A line as "selected|ID|Datas|TimeMS|Remarks".
QString lineText(const DebugItemInfo &line)
{
    // Casting IsSelected to int gives 1 for a checked line and 0 otherwise. The first entry of
    // ThreeLines therefore reads "1||01 03 00 00 00 02|50|读位置", because debugLine leaves ID empty.
    return QStringLiteral("%1|%2|%3|%4|%5")
            .arg(int(line.IsSelected))
            .arg(line.ID, line.Datas)
            .arg(line.TimeMS)
            .arg(line.Remarks);
}

// Keeps the input order, one string per line, so a failed QCOMPARE prints both lists in readable
// form.
QStringList linesText(const QVector<DebugItemInfo> &lines)
{
    QStringList out;
    for (const DebugItemInfo &line : lines)
        out << lineText(line);
    return out;
}

// The three lines are a checked one with a non-ASCII remark, an unchecked one whose remark is only
// digits, and one with interval 0 and no remark. The openpyxl test relies on "007" staying text
// and on the empty remark leaving an empty cell.
const QVector<DebugItemInfo> ThreeLines = {
        debugLine(QStringLiteral("01 03 00 00 00 02"), 50, true, QStringLiteral("读位置")),
        debugLine(QStringLiteral("02 06 00 10 00 01"), 100, false, QStringLiteral("007")),
        debugLine(QStringLiteral("03 10"), 0, true, QString())};

// Succeeds only if the file opens and every byte is written. An empty array produces an empty
// file, which the "empty file" load row relies on.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Returns an empty array when the file cannot be opened, so a missing file compares equal only to
// an empty expectation.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QTest calls init before each slot and before each data row, so every row gets its own directory.
class tst_DebugConfigFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void factory_data();
    void factory();

    void jsonLoad_data();
    void jsonLoad();
    void jsonLoadMissingFile();
    void jsonSaveIsIndentedAndSorted();
    void jsonRoundTrip();
    void jsonSaveFailureKeepsOldFile();

    void workbookRoundTrip();
    void workbookCountCell_data();
    void workbookCountCell();
    void workbookFailures_data();
    void workbookFailures();
    void workbookWithoutSheet();
    void oldWorkbookFormatIsRefused();
    void openpyxlReadsOurWorkbook();
    void weReadOpenpyxlWorkbook();
    void jsonTableSurvivesWorkbook();

private:
    // Resolves a bare name inside the current temporary directory. It is only valid after init has
    // run.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_DebugConfigFile::init()
{
    // Resetting deletes the previous QTemporaryDir together with its files, so nothing written by
    // one row is seen by the next.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// The format column is checked only for rows of kind excel. Matching ignores case (A.XLSX) and
// looks only at the last suffix: the dot in "dir.v2" does not count, and "a.json.bak" is refused.
// A bare name that equals a suffix ("xlsx") yields no object.
void tst_DebugConfigFile::factory_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("format");
    QTest::newRow("json") << "a.json"
                          << "json" << 0;
    QTest::newRow("old workbook") << "a.xls"
                                  << "excel" << 56;
    QTest::newRow("workbook") << "dir.v2/a.xlsx"
                              << "excel" << 51;
    QTest::newRow("upper-case workbook") << "A.XLSX"
                                         << "excel" << 51;
    QTest::newRow("text file") << "a.txt"
                               << "none" << 0;
    QTest::newRow("no suffix") << "xlsx"
                               << "none" << 0;
    QTest::newRow("backup of json") << "a.json.bak"
                                    << "none" << 0;
}

void tst_DebugConfigFile::factory()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(int, format);
    // createDebugConfigFile returns null for a name it does not handle. The unique_ptr deletes
    // whatever it does return.
    std::unique_ptr<DebugConfigFile> file(createDebugConfigFile(name));
    if (kind == "none") {
        QVERIFY(!file);
        return;
    }
    QVERIFY(file);
    // The name is kept exactly as given, including any directory part such as "dir.v2/".
    QCOMPARE(file->fileName(), name);
    if (kind == "json") {
        QVERIFY(dynamic_cast<DebugConfigFile_json *>(file.get()));
    } else {
        // dynamic_cast both checks the concrete class and gives access to format(), which only the
        // workbook class has.
        auto *excel = dynamic_cast<DebugConfigFile_excel *>(file.get());
        QVERIFY(excel);
        QCOMPARE(excel->format(), format);
    }
}

// A line needs an ID key, which may be empty, and a Datas value that is a string. A TimeMS that is
// missing, fractional or text falls back to 50. IsSelected counts only when it is JSON true, so 1
// leaves the line unchecked.
void tst_DebugConfigFile::jsonLoad_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("full line")
            << QByteArray(R"([{"ID":"7","Datas":"01 06","TimeMS":120,"IsSelected":true,)"
                          R"("Remarks":"备注"}])")
            << 0 << QStringList{"1|7|01 06|120|备注"};
    QTest::newRow("no ID: no line") << QByteArray(R"([{"Datas":"01 03"}])") << 0 << QStringList();
    QTest::newRow("empty ID: defaults")
            << QByteArray(R"([{"ID":"","Datas":"01 03"}])") << 0 << QStringList{"0||01 03|50|"};
    QTest::newRow("Datas not a string")
            << QByteArray(R"([{"ID":"","Datas":13}])") << 0 << QStringList();
    QTest::newRow("fractional interval, IsSelected 1")
            << QByteArray(R"([{"ID":"","Datas":"AA","TimeMS":12.5,"IsSelected":1}])") << 0
            << QStringList{"0||AA|50|"};
    QTest::newRow("interval as text") << QByteArray(R"([{"ID":"","Datas":"AA","TimeMS":"80"}])")
                                      << 0 << QStringList{"0||AA|50|"};
    // Integer intervals are clamped into 0..100000: -20 becomes 0 and 5000000000 becomes 100000.
    QTest::newRow("negative interval clamped")
            << QByteArray(R"([{"ID":"","Datas":"AA","TimeMS":-20}])") << 0
            << QStringList{"0||AA|0|"};
    QTest::newRow("huge interval clamped")
            << QByteArray(R"([{"ID":"","Datas":"AA","TimeMS":5000000000}])") << 0
            << QStringList{"0||AA|100000|"};
    // Entries that are not objects are skipped without ending the load, and the remaining lines
    // keep their order in the array.
    QTest::newRow("non-objects skipped, order kept")
            << QByteArray(R"([1, "x", {"ID":"","Datas":"AA"}, null, {"ID":"","Datas":"BB"}])") << 0
            << QStringList{"0||AA|50|", "0||BB|50|"};
    QTest::newRow("empty array") << QByteArray("[]") << 0 << QStringList();
    // A top-level object, cut-off JSON and an empty file all give -2 and leave no lines.
    QTest::newRow("object instead of array")
            << QByteArray(R"({"ID":"","Datas":"AA"})") << -2 << QStringList();
    QTest::newRow("cut off") << QByteArray(R"([{"ID":"","Datas":"AA")") << -2 << QStringList();
    QTest::newRow("empty file") << QByteArray() << -2 << QStringList();
}

void tst_DebugConfigFile::jsonLoad()
{
    QFETCH(QByteArray, content);
    QFETCH(int, result);
    QFETCH(QStringList, lines);
    QVERIFY(writeFile(path("lines.json"), content));
    DebugConfigFile_json file(path("lines.json"));
    // items() is compared even when load fails, so a failed load must not leave partial lines
    // behind.
    QCOMPARE(file.load(), result);
    QCOMPARE(linesText(file.items()), lines);
}

// A missing file gives -1, which keeps it apart from the -2 that load returns for unreadable
// content.
void tst_DebugConfigFile::jsonLoadMissingFile()
{
    DebugConfigFile_json file(path("missing.json"));
    QCOMPARE(file.load(), -1);
    QVERIFY(file.items().isEmpty());
}

// The expected bytes fix the saved layout: four-space indentation, keys in alphabetical order, one
// object per line entry and a trailing newline after the closing bracket.
void tst_DebugConfigFile::jsonSaveIsIndentedAndSorted()
{
    DebugConfigFile_json file(path("out.json"));
    file.setItems({debugLine(QStringLiteral("01 03 00 00 00 02"), 50, true, QStringLiteral("读")),
                   debugLine(QStringLiteral("02"), 0, false, QString())});
    QCOMPARE(file.save(), 0);
    const QByteArray expected = "[\n"
                                "    {\n"
                                "        \"Datas\": \"01 03 00 00 00 02\",\n"
                                "        \"ID\": \"\",\n"
                                "        \"IsSelected\": true,\n"
                                "        \"Remarks\": \"\xe8\xaf\xbb\",\n"
                                "        \"TimeMS\": 50\n"
                                "    },\n"
                                "    {\n"
                                "        \"Datas\": \"02\",\n"
                                "        \"ID\": \"\",\n"
                                "        \"IsSelected\": false,\n"
                                "        \"Remarks\": \"\",\n"
                                "        \"TimeMS\": 0\n"
                                "    }\n"
                                "]\n";
    QCOMPARE(readFile(path("out.json")), expected);

    // Saving an empty list still writes a file containing only the two brackets.
    DebugConfigFile_json empty(path("empty.json"));
    QCOMPARE(empty.save(), 0);
    QCOMPARE(readFile(path("empty.json")), QByteArray("[\n]\n"));
}

// Every field of ThreeLines survives a save followed by a load unchanged, including interval 0,
// the unchecked line and the empty remark.
void tst_DebugConfigFile::jsonRoundTrip()
{
    DebugConfigFile_json out(path("trip.json"));
    out.setItems(ThreeLines);
    QCOMPARE(out.save(), 0);
    DebugConfigFile_json in(path("trip.json"));
    QCOMPARE(in.load(), 0);
    QCOMPARE(linesText(in.items()), linesText(ThreeLines));
}

// A save that cannot write leaves the old file as it was and says so.
void tst_DebugConfigFile::jsonSaveFailureKeepsOldFile()
{
    // Save does not create missing parent folders; it returns -1 instead.
    DebugConfigFile_json noFolder(path("no/such/folder/a.json"));
    noFolder.setItems(ThreeLines);
    QCOMPARE(noFolder.save(), -1);

    // A directory that already holds the target name makes the write fail. Any negative result is
    // accepted, but the directory must still exist afterwards.
    QVERIFY(QDir(m_dir->path()).mkdir("taken.json"));
    DebugConfigFile_json onFolder(path("taken.json"));
    onFolder.setItems(ThreeLines);
    QVERIFY(onFolder.save() < 0);
    QVERIFY(QFileInfo(path("taken.json")).isDir());
}

// The workbook class, with format 51, is run through the same save-then-load check as the JSON
// round trip.
void tst_DebugConfigFile::workbookRoundTrip()
{
    DebugConfigFile_excel out(path("trip.xlsx"), 51);
    out.setItems(ThreeLines);
    QCOMPARE(out.save(), 0);
    DebugConfigFile_excel in(path("trip.xlsx"), 51);
    QCOMPARE(in.load(), 0);
    QCOMPARE(linesText(in.items()), linesText(ThreeLines));

    // Saving again replaces the file as a whole.
    DebugConfigFile_excel shorter(path("trip.xlsx"), 51);
    shorter.setItems({ThreeLines.at(1)});
    QCOMPARE(shorter.save(), 0);
    // Reloading into the same object "in" shows two things. The second save left only one row in
    // the file, and load replaces earlier items instead of appending to them.
    QCOMPARE(in.load(), 0);
    QCOMPARE(linesText(in.items()), QStringList{lineText(ThreeLines.at(1))});
}

// Two data rows follow the header. The count in F1 caps how many are read, but never beyond the
// rows that exist. A count that is missing, 0 or negative yields no lines, and a count given as
// the text "2" works like the number.
void tst_DebugConfigFile::workbookCountCell_data()
{
    QTest::addColumn<QVariant>("count");
    QTest::addColumn<QStringList>("lines");
    const QStringList two{"1||01 03|50|a", "0||02 06|0|b"};
    QTest::newRow("count 2") << QVariant(2.0) << two;
    QTest::newRow("count 1") << QVariant(1.0) << QStringList{two.at(0)};
    QTest::newRow("count 0: header not read back") << QVariant(0.0) << QStringList();
    QTest::newRow("negative count") << QVariant(-3.0) << QStringList();
    QTest::newRow("count past the last row") << QVariant(1000000.0) << two;
    QTest::newRow("count as text") << QVariant(QStringLiteral("2")) << two;
    QTest::newRow("no count") << QVariant() << QStringList();
}

// F1 is not trusted: only rows that are there are read, and no count or a
// count of 0 gives no lines.
void tst_DebugConfigFile::workbookCountCell()
{
    QFETCH(QVariant, count);
    QFETCH(QStringList, lines);
    {
        // The braces close the XlsxApplication and its workbook before the saved file is opened
        // again for loading.
        XlsxApplication app;
        XlsxWorkbook *book = app.workbooks()->add();
        XlsxWorksheet *sheet = book->sheet(1);
        // Header labels go in row 1, columns 1 to 5. The count goes in column 6 of that row, cell
        // F1.
        const QStringList header{"IsSelected", "ID", "Datas", "TimeMS", "Remarks"};
        for (int c = 0; c < header.size(); ++c)
            sheet->setCell(1, c + 1, header.at(c));
        sheet->setCell(1, 6, count);
        // The second row's interval of -7 comes back as 0, so the workbook reader clamps intervals
        // in the same way as the JSON reader.
        const QVariantList rows[] = {{true, QString(), "01 03", 50.0, "a"},
                                     {false, QString(), "02 06", -7.0, "b"}};
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 5; ++c)
                sheet->setCell(r + 2, c + 1, rows[r].at(c));
        QVERIFY(book->saveAs(path("count.xlsx"), 51));
    }
    DebugConfigFile_excel file(path("count.xlsx"), 51);
    QCOMPARE(file.load(), 0);
    QCOMPARE(linesText(file.items()), lines);
}

// An empty content column means no file is written, so that row loads a path that does not exist.
// Text that is not a zip archive also gives -1.
void tst_DebugConfigFile::workbookFailures_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("result");
    QTest::newRow("missing file") << QByteArray() << -1;
    QTest::newRow("not a zip") << QByteArray("IsSelected,ID,Datas\n") << -1;
}

void tst_DebugConfigFile::workbookFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(int, result);
    if (!content.isEmpty())
        QVERIFY(writeFile(path("bad.xlsx"), content));
    DebugConfigFile_excel file(path("bad.xlsx"), 51);
    QCOMPARE(file.load(), result);
    QVERIFY(file.items().isEmpty());

    // A save that cannot write its file reports it and leaves what was there.
    QVERIFY(QDir(m_dir->path()).mkdir("taken.xlsx"));
    DebugConfigFile_excel onFolder(path("taken.xlsx"), 51);
    onFolder.setItems(ThreeLines);
    QCOMPARE(onFolder.save(), -4);
    QVERIFY(QFileInfo(path("taken.xlsx")).isDir());
}

void tst_DebugConfigFile::workbookWithoutSheet()
{
    // The script writes a zip archive with only a workbook part that lists no sheets. That is a
    // readable archive with nothing to load, which gives -2 rather than -1.
    const QString script = QStringLiteral("import sys, zipfile\n"
                                          "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                          "    z.writestr('xl/workbook.xml', '<workbook "
                                          "xmlns=\"http://schemas.openxmlformats.org/"
                                          "spreadsheetml/2006/main\"><sheets/></workbook>')\n");
    QByteArray output;
    QString error;
    // When the script cannot run, runPython3 returns false and its error text is printed.
    QVERIFY2(runPython3(script, {path("empty.xlsx")}, output, error), qPrintable(error));
    DebugConfigFile_excel file(path("empty.xlsx"), 51);
    QCOMPARE(file.load(), -2);
}

// The old binary format cannot be read or written here; an existing file
// is left alone.
void tst_DebugConfigFile::oldWorkbookFormatIsRefused()
{
    // The file starts with arbitrary bytes that a save would not write. Comparing them afterwards
    // shows that the refused save left the file untouched.
    const QByteArray old("\xD0\xCF\x11\xE0 old workbook");
    QVERIFY(writeFile(path("old.xls"), old));
    DebugConfigFile_excel file(path("old.xls"), 56);
    file.setItems(ThreeLines);
    // With format 56, both save and load return -1.
    QCOMPARE(file.save(), -1);
    QCOMPARE(readFile(path("old.xls")), old);
    QCOMPARE(file.load(), -1);

    // Even a real .xlsx workbook under that name is not read as one.
    DebugConfigFile_excel xlsx(path("new.xlsx"), 51);
    xlsx.setItems(ThreeLines);
    QCOMPARE(xlsx.save(), 0);
    // A valid workbook copied under a .xls name and opened with format 56 still gives -1, so the
    // refusal does not depend on the content.
    QVERIFY(QFile::copy(path("new.xlsx"), path("renamed.xls")));
    DebugConfigFile_excel renamed(path("renamed.xls"), 56);
    QCOMPARE(renamed.load(), -1);
}

void tst_DebugConfigFile::openpyxlReadsOurWorkbook()
{
    DebugConfigFile_excel file(path("ours.xlsx"), 51);
    file.setItems(ThreeLines);
    QCOMPARE(file.save(), 0);

    // The script prints each cell of the first six columns with its Python type name, plus the
    // sheet's last row number, as one JSON document.
    const QString script = QStringLiteral(
            "import json, sys, openpyxl\n"
            "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
            "rows = [[[c.value, type(c.value).__name__] for c in row]\n"
            "        for row in ws.iter_rows(min_row=1, max_row=ws.max_row, max_col=6)]\n"
            "print(json.dumps({'rows': rows, 'max_row': ws.max_row}))\n");
    QByteArray output;
    QString error;
    QVERIFY2(runPython3(script, {path("ours.xlsx")}, output, error), qPrintable(error));

    // The expectation reads F1 as the integer 3, flags as booleans and intervals as integers, and
    // "007" as text. An empty ID or remark becomes an empty cell (None). max_row 4 shows that no
    // row is written past the last line.
    const QJsonDocument expected = QJsonDocument::fromJson(R"({"max_row": 4, "rows": [
        [["IsSelected","str"],["ID","str"],["Datas","str"],["TimeMS","str"],["Remarks","str"],[3,"int"]],
        [[true,"bool"],[null,"NoneType"],["01 03 00 00 00 02","str"],[50,"int"],["读位置","str"],[null,"NoneType"]],
        [[false,"bool"],[null,"NoneType"],["02 06 00 10 00 01","str"],[100,"int"],["007","str"],[null,"NoneType"]],
        [[true,"bool"],[null,"NoneType"],["03 10","str"],[0,"int"],[null,"NoneType"],[null,"NoneType"]]
    ]})");
    // Guards against a typo in the raw string: a null document could match a broken output that
    // also failed to parse.
    QVERIFY(!expected.isNull());
    QCOMPARE(QJsonDocument::fromJson(output), expected);
}

// openpyxl keeps its strings in the shared-string table; a row past F1 and
// a second sheet are not lines.
void tst_DebugConfigFile::weReadOpenpyxlWorkbook()
{
    // The script puts a count of 2 in F1 and writes three data rows, so the third row lies beyond
    // the count and must be ignored. A second sheet is added, and it must be ignored too.
    const QString script =
            QStringLiteral("import sys, openpyxl\n"
                           "wb = openpyxl.Workbook()\n"
                           "ws = wb.active\n"
                           "ws.append(['IsSelected', 'ID', 'Datas', 'TimeMS', 'Remarks', 2])\n"
                           "ws.append([True, 'id1', '01 03 00 00 00 02', 100, '007'])\n"
                           "ws.append([False, None, '02 06 00 10 00 01', 0, '备注 '])\n"
                           "ws.append([True, None, '09 09', 10, 'past the count'])\n"
                           "other = wb.create_sheet('Other')\n"
                           "other['A1'] = 'not here'\n"
                           "wb.save(sys.argv[1])\n");
    QByteArray output;
    QString error;
    QVERIFY2(runPython3(script, {path("theirs.xlsx")}, output, error), qPrintable(error));

    DebugConfigFile_excel file(path("theirs.xlsx"), 51);
    QCOMPARE(file.load(), 0);
    // A None ID reads back as empty, and the trailing blank in the second remark is kept.
    QCOMPARE(linesText(file.items()),
             QStringList({"1|id1|01 03 00 00 00 02|100|007", "0||02 06 00 10 00 01|0|备注 "}));
}

// Control characters (and a text that reads like the workbook's escape for
// one) in ID, Datas and Remarks come back from a workbook as they were.
void tst_DebugConfigFile::jsonTableSurvivesWorkbook()
{
    // The JSON holds control characters, including U+0000, in ID, Datas and Remarks. It also holds
    // the literal text "_x0041_", which must come back as typed and not be turned into another
    // character.
    QVERIFY(writeFile(path("table.json"), R"([
        {"ID": "a\u0001b", "Datas": "01 03\u001f", "TimeMS": 20, "IsSelected": true,
         "Remarks": "_x0041_ \u000b\r\n"},
        {"ID": "", "Datas": "\u0002", "TimeMS": 0, "IsSelected": false, "Remarks": "\u0000end"}
    ])"));
    DebugConfigFile_json json(path("table.json"));
    QCOMPARE(json.load(), 0);
    QCOMPARE(json.items().size(), 2);
    // Confirms that the JSON reader kept U+0001 in ID, so any later mismatch comes from the
    // workbook step.
    QCOMPARE(json.items().at(0).ID, QString::fromUtf16(u"a\u0001b"));

    DebugConfigFile_excel out(path("table.xlsx"), 51);
    out.setItems(json.items());
    QCOMPARE(out.save(), 0);
    DebugConfigFile_excel in(path("table.xlsx"), 51);
    QCOMPARE(in.load(), 0);
    QCOMPARE(linesText(in.items()), linesText(json.items()));
}

// Only files are tested here, so no widget application object is needed.
QTEST_GUILESS_MAIN(tst_DebugConfigFile)
#include "tst_debugconfigfile.moc"
