/*
 * Tests the spreadsheet classes: A1-style range references, range values that must match the
 * range's shape, save and open round trips of cell values, refused saves and opens, reading a
 * package written by hand, and the _xHHHH_ escaping of text, checked both ways against openpyxl.
 * Qt Test calls init() before each test function, so each one works in a fresh temporary directory
 * under fixed file names. Hand-built zip packages and every openpyxl check run python3 scripts
 * through runPython3, whose output the tests parse as the JSON the scripts print. Round trips of
 * many texts report differences through changedTexts, which prints unprintable characters through
 * codes.
 */
#include "python3run.h"
#include "xlsxworkbook.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Takes one row from a range value held as a list of row lists. An index past the end gives an
// empty list, because QList::value returns a default QVariant and toList of that is empty.
QVariantList rowOf(const QVariant &rows, int index)
{
    return rows.toList().value(index).toList();
}

// The text with each character outside printable ASCII as \uHHHH.
QString codes(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return out;
}

// Empty when every text came back; otherwise how many did not, with a few.
QString changedTexts(const QStringList &written, const QStringList &read)
{
    // The sizes are compared first, because the loop below indexes both lists by the written one's
    // size.
    if (read.size() != written.size())
        return QStringLiteral("%1 texts read of %2").arg(read.size()).arg(written.size());
    QStringList changed;
    for (int i = 0; i < written.size(); ++i) {
        if (read.at(i) != written.at(i))
            changed << QStringLiteral("%1 -> %2").arg(codes(written.at(i)), codes(read.at(i)));
    }
    if (changed.isEmpty())
        return QString();
    // Only the first three changed pairs are listed, so 4000 broken texts still give a short
    // message such as "2 of 4000 texts changed, e.g. ...".
    return QStringLiteral("%1 of %2 texts changed, e.g. %3")
            .arg(changed.size())
            .arg(written.size())
            .arg(changed.mid(0, 3).join(QStringLiteral("; ")));
}

} // namespace

// Qt Test runs each private slot as a test function; a slot named with _data fills the table of
// rows that the slot of the same name without it fetches with QFETCH.
class tst_XlsxWorkbook : public QObject
{
    Q_OBJECT

private slots:
    // Called by Qt Test before every test function, so no file left by one test can be read by the
    // next.
    void init();

    void rangeReferences_data();
    void rangeReferences();
    void rangeValueNeedsItsShape_data();
    void rangeValueNeedsItsShape();
    void cellsSurviveSaveAndOpen();
    void saveAsFailures();
    void openFailures_data();
    void openFailures();
    void readsHandWrittenWorkbook();
    void escapedText_data();
    void escapedText();
    void randomTextsSurviveSaveAndOpen();

private:
    // Only valid after init() has created m_dir.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Writes a zip with these parts (name -> content) through python3's zipfile.
    void writeZip(const QString &name, const QVariantMap &parts);

    // Reset in init(); the old QTemporaryDir is destroyed then, and by default it removes its
    // directory with everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_XlsxWorkbook::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// The QVariantMap hands its parts over in key order, as name/content pairs after the zip path; the
// script walks argv from index 2 in steps of two and stores each content as UTF-8. A failed
// QVERIFY2 here returns only from writeZip: the caller goes on, but the test is already recorded
// as failed.
void tst_XlsxWorkbook::writeZip(const QString &name, const QVariantMap &parts)
{
    QStringList args{path(name)};
    for (auto it = parts.cbegin(); it != parts.cend(); ++it)
        args << it.key() << it.value().toString();
    const QString script =
            QStringLiteral("import sys, zipfile\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                           "    for i in range(2, len(sys.argv), 2):\n"
                           "        z.writestr(sys.argv[i], sys.argv[i + 1].encode('utf-8'))\n");
    QByteArray output;
    QString error;
    QVERIFY2(runPython3(script, args, output, error), qPrintable(error));
}

void tst_XlsxWorkbook::rangeReferences_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("shape"); // "rows x columns at row,column"; empty: no range
    QTest::newRow("one cell") << "F1"
                              << "1x1 at 1,6";
    QTest::newRow("rows of lines") << "A2:E4"
                                   << "3x5 at 2,1";
    QTest::newRow("absolute") << "$A$1:$F$1"
                              << "1x6 at 1,1";
    QTest::newRow("lower case") << "b3"
                                << "1x1 at 3,2";
    QTest::newRow("corners swapped") << "E4:A2"
                                     << "3x5 at 2,1";
    // XFD is column 16384 and 1048576 the last row; the next two rows show one more row or column
    // is refused.
    QTest::newRow("last cell of a sheet") << "XFD1048576"
                                          << "1x1 at 1048576,16384";
    QTest::newRow("row 0") << "A0"
                           << "";
    QTest::newRow("past the last row") << "A1048577"
                                       << "";
    QTest::newRow("past the last column") << "XFE1"
                                          << "";
    QTest::newRow("four letters") << "AAAA1"
                                  << "";
    QTest::newRow("digits first") << "1A"
                                  << "";
    QTest::newRow("three corners") << "A1:B2:C3"
                                   << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("trailing text") << "A1x"
                                   << "";
}

// A reference either gives no range, when the expected shape is empty, or a range whose size and
// top-left corner must match the shape text.
void tst_XlsxWorkbook::rangeReferences()
{
    QFETCH(QString, reference);
    QFETCH(QString, shape);
    XlsxWorksheet sheet;
    const auto range = sheet.range(reference);
    if (shape.isEmpty()) {
        QVERIFY(!range);
        return;
    }
    QVERIFY(range);
    // Find the top-left corner through a value written there.
    QVariantList rows;
    for (int r = 0; r < range->rowCount(); ++r) {
        QVariantList cells;
        for (int c = 0; c < range->columnCount(); ++c)
            cells << (r == 0 && c == 0 ? QVariant(QStringLiteral("corner")) : QVariant());
        rows << QVariant(cells);
    }
    QVERIFY(range->setValue(rows));
    const XlsxWorksheet::CellMap cells = sheet.cells();
    QCOMPARE(cells.size(), 1);
    QCOMPARE(QStringLiteral("%1x%2 at %3,%4")
                     .arg(range->rowCount())
                     .arg(range->columnCount())
                     .arg(cells.firstKey().first)
                     .arg(cells.firstKey().second),
             shape);
}

void tst_XlsxWorkbook::rangeValueNeedsItsShape_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("2 rows of 3") << QVariant(QVariantList{QVariant(QVariantList{1, 2, 3}),
                                                          QVariant(QVariantList{4, 5, 6})})
                                 << true;
    QTest::newRow("one row short")
            << QVariant(QVariantList{QVariant(QVariantList{1, 2, 3})}) << false;
    QTest::newRow("a row one cell short")
            << QVariant(QVariantList{QVariant(QVariantList{1, 2, 3}), QVariant(QVariantList{4, 5})})
            << false;
    QTest::newRow("flat list") << QVariant(QVariantList{1, 2, 3, 4, 5, 6}) << false;
    QTest::newRow("scalar") << QVariant(7) << false;
}

// A value that does not fit the range is refused whole: no half-written rows.
void tst_XlsxWorkbook::rangeValueNeedsItsShape()
{
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    XlsxWorksheet sheet;
    // B2:D3 is 2 rows of 3 columns; only the first data row has that shape.
    const auto range = sheet.range(QStringLiteral("B2:D3"));
    QCOMPARE(range->setValue(value), accepted);
    // A refused value leaves the sheet with no cells at all, and an accepted one fills all 6.
    QCOMPARE(sheet.cells().size(), accepted ? 6 : 0);
    if (accepted) {
        // B2 is row 2, column 2 and holds the first value; D3 is row 3, column 4 and holds the
        // last.
        QCOMPARE(sheet.cell(2, 2), QVariant(1));
        QCOMPARE(sheet.cell(3, 4), QVariant(6));
        QCOMPARE(rowOf(range->value(), 1), QVariantList({4, 5, 6}));
    }
}

void tst_XlsxWorkbook::cellsSurviveSaveAndOpen()
{
    XlsxApplication app;
    XlsxWorkbook *book = app.workbooks()->add();
    QCOMPARE(book->sheetCount(), 1);
    XlsxWorksheet *sheet = book->sheet(1);
    // Covers a number-like text, edge spaces, markup characters and Chinese, both booleans,
    // integer and large doubles, an empty text, a control character beside a tab, and text that
    // reads like an escape.
    const QVariantList written = {QStringLiteral("007"),
                                  QStringLiteral("  spaced  "),
                                  QStringLiteral("读位置 <&>\"'"),
                                  true,
                                  false,
                                  12.5,
                                  50,
                                  1e15,
                                  QString(),
                                  QStringLiteral("a\x01"
                                                 "b\tc"),
                                  QStringLiteral("_x0041_")};
    for (int c = 0; c < written.size(); ++c)
        sheet->setCell(3, c + 1, written.at(c));
    // Row 7 holds the only cell below row 3, so lastUsedRow after the round trip must be 7.
    sheet->setCell(7, 2, QStringLiteral("last"));
    QVERIFY(book->saveAs(path("cells.xlsx"), XlsxApplication::XlsxFormat));

    XlsxWorkbook *read = app.workbooks()->open(path("cells.xlsx"));
    QVERIFY(read);
    QCOMPARE(app.workbooks()->count(), 2);
    XlsxWorksheet *back = read->sheet(1);
    QVERIFY(back);
    QCOMPARE(back->lastUsedRow(), 7);
    // Two values come back changed: the integer 50 as the double 50.0, and the empty text as a
    // null QVariant.
    const QVariantList expected = {QStringLiteral("007"),
                                   QStringLiteral("  spaced  "),
                                   QStringLiteral("读位置 <&>\"'"),
                                   true,
                                   false,
                                   12.5,
                                   50.0,
                                   1e15,
                                   QVariant(),
                                   QStringLiteral("a\x01"
                                                  "b\tc"),
                                   QStringLiteral("_x0041_")};
    // A3:K3 spans the 11 columns written in row 3.
    const QVariantList row = rowOf(back->range(QStringLiteral("A3:K3"))->value(), 0);
    QCOMPARE(row, expected);
    // "007" must stay text rather than become the number 7, and true must stay a bool rather than
    // become 1.
    QCOMPARE(row.at(0).userType(), int(QMetaType::QString));
    QCOMPARE(row.at(3).userType(), int(QMetaType::Bool));
    QCOMPARE(back->cell(7, 2), QVariant(QStringLiteral("last")));
    app.workbooks()->close(read);
    QCOMPARE(app.workbooks()->count(), 1);
    // quit() leaves no workbook open, neither the added one nor the opened one.
    app.quit();
    QCOMPARE(app.workbooks()->count(), 0);
}

void tst_XlsxWorkbook::saveAsFailures()
{
    XlsxApplication app;
    XlsxWorkbook *book = app.workbooks()->add();
    book->sheet(1)->setCell(1, 1, 1.0);
    // The old binary format is refused without leaving any file behind.
    QVERIFY(!book->saveAs(path("old.xls"), XlsxApplication::XlsFormat));
    QVERIFY(!QFile::exists(path("old.xls")));
    // Saving into a folder that does not exist fails instead of creating it.
    QVERIFY(!book->saveAs(path("missing/folder.xlsx"), XlsxApplication::XlsxFormat));

    // A second save replaces the first.
    QVERIFY(book->saveAs(path("twice.xlsx"), XlsxApplication::XlsxFormat));
    book->sheet(1)->setCell(1, 1, 2.0);
    QVERIFY(book->saveAs(path("twice.xlsx"), XlsxApplication::XlsxFormat));
    XlsxWorkbook *read = app.workbooks()->open(path("twice.xlsx"));
    QVERIFY(read);
    QCOMPARE(read->sheet(1)->cell(1, 1), QVariant(2.0));
    // Sheets are numbered from 1, and this book has only one.
    QVERIFY(!read->sheet(0));
    QVERIFY(!read->sheet(2));
}

void tst_XlsxWorkbook::openFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << "missing";
    QTest::newRow("not a zip") << "text";
    QTest::newRow("zip without workbook") << "zip";
    QTest::newRow("sheet part missing") << "no sheet part";
    QTest::newRow("broken sheet xml") << "broken sheet";
}

void tst_XlsxWorkbook::openFailures()
{
    QFETCH(QString, kind);
    // The workbook and relationship parts shared by the last two cases; the relationship targets
    // worksheets/sheet1.xml, relative to the xl/ folder.
    const QString workbook = QStringLiteral(
            "<workbook xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main' "
            "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'>"
            "<sheets><sheet name='S' sheetId='1' r:id='rId1'/></sheets></workbook>");
    const QString rels = QStringLiteral(
            "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
            "<Relationship Id='rId1' Type='http://schemas.openxmlformats.org/officeDocument/"
            "2006/relationships/worksheet' Target='worksheets/sheet1.xml'/></Relationships>");
    // The "missing" kind writes nothing, so book.xlsx does not exist.
    if (kind == "text") {
        QFile file(path("book.xlsx"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("a,b,c\n");
    } else if (kind == "zip") {
        writeZip("book.xlsx", {{"readme.txt", "hello"}});
    } else if (kind == "no sheet part") {
        // The relationship points at xl/worksheets/sheet1.xml, which this zip lacks.
        writeZip("book.xlsx",
                 {{"xl/workbook.xml", workbook}, {"xl/_rels/workbook.xml.rels", rels}});
    } else if (kind == "broken sheet") {
        writeZip("book.xlsx",
                 {{"xl/workbook.xml", workbook},
                  {"xl/_rels/workbook.xml.rels", rels},
                  {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row>"}});
    }
    XlsxApplication app;
    QVERIFY(!app.workbooks()->open(path("book.xlsx")));
    // A failed open adds no workbook to the collection.
    QCOMPARE(app.workbooks()->count(), 0);
}

// Written the way other producers write: the package relation names the
// workbook, the sheet listed first is the second part and is named by an
// absolute target, strings are shared (with rich-text runs, a phonetic
// hint and escapes) or inline, cells may lack their reference.
void tst_XlsxWorkbook::readsHandWrittenWorkbook()
{
    // Namespace URIs shared by the parts below; the workbook part uses a prefixed namespace (x:)
    // instead of a default one.
    const QString main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QString rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QString pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
    writeZip("hand.xlsx",
             {{"_rels/.rels",
               "<Relationships xmlns='" + pkg + "'><Relationship Id='r' Type='" + rel +
                       "/officeDocument' Target='book/main.xml'/></Relationships>"},
              {"book/main.xml",
               "<x:workbook xmlns:x='" + main + "' xmlns:r='" + rel +
                       "'><x:sheets><x:sheet name='First' sheetId='2' r:id='b'/>"
                       "<x:sheet name='Second' sheetId='1' r:id='a'/></x:sheets></x:workbook>"},
              {"book/_rels/main.xml.rels",
               "<Relationships xmlns='" + pkg + "'><Relationship Id='a' Type='" + rel +
                       "/worksheet' Target='sheets/one.xml'/><Relationship Id='b' Type='" + rel +
                       "/worksheet' Target='/book/sheets/two.xml'/>" +
                       "<Relationship Id='s' Type='" + rel +
                       "/sharedStrings' Target='strings.xml'/></Relationships>"},
              {"book/strings.xml",
               "<sst xmlns='" + main +
                       "'><si><t>plain</t></si><si><r><t>ri</t></r><r><rPr/><t "
                       "xml:space='preserve'>ch </t></r><rPh><t>hint</t></rPh></si>"
                       "<si><t>a_x0001_b_x005F_x0041_</t></si></sst>"},
              {"book/sheets/one.xml",
               "<worksheet xmlns='" + main +
                       "'><sheetData><row r='1'><c r='A1' t='s'><v>0</v></c></row>"
                       "</sheetData></worksheet>"},
              {"book/sheets/two.xml",
               "<worksheet xmlns='" + main +
                       "'><sheetData><row r='2'><c r='B2' t='s'><v>1</v></c><c t='b'><v>1</v>"
                       "</c><c><v>1.5E2</v></c><c t='str'><f>A1</f><v>formula</v></c>"
                       "<c t='inlineStr'><is><t>inline</t></is></c><c t='e'><v>#N/A</v></c>"
                       "<c r='H2' s='1'/><c r='I2' t='s'><v>9</v></c><c t='s'><v>2</v></c></row>"
                       "<row><c r='A3'><v>-2</v></c></row></sheetData></worksheet>"}});

    XlsxApplication app;
    // The workbook is found through _rels/.rels, whose relation targets book/main.xml instead of
    // xl/workbook.xml.
    XlsxWorkbook *book = app.workbooks()->open(path("hand.xlsx"));
    QVERIFY(book);
    QCOMPARE(book->sheetCount(), 2);
    // Sheet order follows the sheets list, not sheetId: First, listed first with sheetId 2, is
    // sheet 1, read from the absolute target /book/sheets/two.xml; Second is read from
    // sheets/one.xml, relative to book/.
    QCOMPARE(book->sheet(1)->name(), QStringLiteral("First"));
    QCOMPARE(book->sheet(2)->cell(1, 1), QVariant(QStringLiteral("plain")));
    XlsxWorksheet *first = book->sheet(1);
    // B2 is shared string 1, its two runs joined as "rich " with the phonetic hint left out; C2
    // through G2 lack references and follow on; H2 has only a style; I2 names string 9 of 3 and
    // reads as null; J2 is string 2 with its escapes decoded.
    QCOMPARE(rowOf(first->range(QStringLiteral("B2:J2"))->value(), 0),
             QVariantList({QStringLiteral("rich "), true, 150.0, QStringLiteral("formula"),
                           QStringLiteral("inline"), QStringLiteral("#N/A"), QVariant(), QVariant(),
                           QString::fromUtf16(u"a\u0001b_x0041_")}));
    // The second row has no r attribute and is taken as row 3, the one after row 2; its number
    // comes back as a double.
    QCOMPARE(first->cell(3, 1), QVariant(-2.0));
    QCOMPARE(first->lastUsedRow(), 3);
}

// Texts against their escaped form, worked out by hand: a character XML
// cannot carry is _xHHHH_, and a text that reads like such an escape gets
// its underscore escaped. openpyxl keeps the escaped form as the cell's
// value and decodes it with its own unescape().
void tst_XlsxWorkbook::escapedText_data()
{
    // Each row pairs a text with the exact stored form openpyxl must read from our file.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("control characters")
            << QString::fromUtf16(u"a\u0001b\u000Bc\u001F") << "a_x0001_b_x000B_c_x001F_";
    QTest::newRow("tab and line feed stay, carriage return escaped")
            << QString::fromUtf16(u"a\tb\r\nc") << QString::fromUtf16(u"a\tb_x000D_\nc");
    QTest::newRow("text like an escape") << "_x0041_"
                                         << "_x005F_x0041_";
    QTest::newRow("escape-like text with lower-case digits") << "a_x00ff_b"
                                                             << "a_x005F_x00ff_b";
    // None of these is an escape: too few digits, an upper-case X, and a G that is no hex digit,
    // so nothing is changed.
    QTest::newRow("underscores that are no escape") << "_x004_ _X0041_ _x00G1_"
                                                    << "_x004_ _X0041_ _x00G1_";
    QTest::newRow("U+FFFF") << QString::fromUtf16(u"x\uFFFF") << "x_xFFFF_";
    // The character after _xHHHH is written escaped, so its escape would
    // close the one the text reads like.
    QTest::newRow("escape-like text before a control character")
            << QString::fromUtf16(u"_xABCD\u0001") << "_x005F_xABCD_x0001_";
    QTest::newRow("escape-like text before a carriage return")
            << QString::fromUtf16(u"R_x000D\r\n") << QString::fromUtf16(u"R_x005F_x000D_x000D_\n");
    QTest::newRow("escape-like text before U+FFFE")
            << QString::fromUtf16(u"_x0041\uFFFE") << "_x005F_x0041_xFFFE_";
    QTest::newRow("escape-like text before an unpaired surrogate") << QStringLiteral("_x0041") +
                    QChar(0xD800) + QStringLiteral("z") << "_x005F_x0041_xD800_z";
    // Without its closing underscore and before a character written as is, escape-like text is
    // stored unchanged.
    QTest::newRow("escape-like text before a plain character or at the end") << "_x0041a b_x0041"
                                                                             << "_x0041a b_x0041";
    QTest::newRow("Chinese") << "读位置"
                             << "读位置";
}

// Checks both directions: our stored form as openpyxl reads it raw and decoded, and openpyxl's
// file holding the escaped form as we decode it.
void tst_XlsxWorkbook::escapedText()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);

    // Ours, read by openpyxl.
    XlsxApplication app;
    XlsxWorkbook *book = app.workbooks()->add();
    book->sheet(1)->setCell(1, 1, text);
    QVERIFY(book->saveAs(path("ours.xlsx"), XlsxApplication::XlsxFormat));
    // In read mode the script prints A1 raw and after unescape(); in write mode it stores the
    // JSON-decoded third argument in A1 of a new workbook.
    const QString script = QStringLiteral(
            "import json, sys, openpyxl\n"
            "from openpyxl.utils.escape import unescape\n"
            "if sys.argv[1] == 'read':\n"
            "    value = openpyxl.load_workbook(sys.argv[2]).worksheets[0]['A1'].value\n"
            "    print(json.dumps([value, unescape(value)]))\n"
            "else:\n"
            "    wb = openpyxl.Workbook()\n"
            "    wb.active['A1'] = json.loads(sys.argv[3])\n"
            "    wb.save(sys.argv[2])\n");
    QByteArray output;
    QString error;
    QVERIFY2(runPython3(script, {"read", path("ours.xlsx")}, output, error), qPrintable(error));
    const QJsonArray seen = QJsonDocument::fromJson(output).array();
    QCOMPARE(seen.at(0).toString(), escaped);
    QCOMPARE(seen.at(1).toString(), text);

    // Theirs, holding the escaped form, read by us.
    const QByteArray escapedJson = QJsonDocument(QJsonArray{escaped}).toJson().trimmed();
    QVERIFY2(runPython3(script,
                        {"write", path("theirs.xlsx"),
                         QString::fromUtf8(escapedJson.mid(1, escapedJson.size() - 2))},
                        output, error),
             qPrintable(error));
    XlsxWorkbook *theirs = app.workbooks()->open(path("theirs.xlsx"));
    QVERIFY(theirs);
    // openpyxl stored the escaped form as plain text, so decoding it must give the original text
    // back.
    QCOMPARE(theirs->sheet(1)->cell(1, 1), QVariant(text));
}

// Random texts of the pieces that meet in the escape: heads of escapes with
// and without their closing underscore, underscores, x, hex digits, and
// characters that are written escaped (a carriage return, control characters,
// U+FFFE, U+FFFF, surrogates alone or paired by chance). Each comes back as
// it was, whatever stands next to what. The seed is fixed, so a failure
// repeats.
void tst_XlsxWorkbook::randomTextsSurviveSaveAndOpen()
{
    // Lower-case digits are included because escapes read like that too, as the escapedText rows
    // show.
    const QString hex = QStringLiteral("0123456789ABCDEFabcdef");
    // Single pieces: the characters of an escape head, a Chinese character, tab, line feed and
    // carriage return, two control characters, U+FFFE, U+FFFF and a high and a low surrogate,
    // which can meet and pair by chance.
    const QString single = QStringLiteral("_xX0aF读\t\n\r") + QChar(0x01) + QChar(0x1F) +
            QChar(0xFFFE) + QChar(0xFFFF) + QChar(0xD800) + QChar(0xDC00);
    // A fixed seed gives the same texts on every run, so a failure repeats.
    QRandomGenerator random(20240611);
    const int Count = 4000;
    QStringList texts;
    XlsxApplication app;
    XlsxWorkbook *book = app.workbooks()->add();
    for (int i = 0; i < Count; ++i) {
        QString text;
        // bounded(1, 7) excludes its upper bound, so each text has 1 to 6 pieces.
        for (int pieces = random.bounded(1, 7); pieces > 0; --pieces) {
            // One piece in three is an escape head of _x and four hex digits, and one head in four
            // gets its closing underscore, making a complete escape-like text.
            if (random.bounded(3) == 0) {
                text += QStringLiteral("_x");
                for (int digits = 4; digits > 0; --digits)
                    text += hex.at(random.bounded(hex.size()));
                if (random.bounded(4) == 0)
                    text += QLatin1Char('_');
            } else {
                text += single.at(random.bounded(single.size()));
            }
        }
        texts << text;
        // Text i goes to row i + 1 of column A, so reading back follows the same order.
        book->sheet(1)->setCell(i + 1, 1, text);
    }
    QVERIFY(book->saveAs(path("random.xlsx"), XlsxApplication::XlsxFormat));

    XlsxWorkbook *read = app.workbooks()->open(path("random.xlsx"));
    QVERIFY(read);
    QStringList ours;
    for (int i = 0; i < Count; ++i)
        ours << read->sheet(1)->cell(i + 1, 1).toString();
    const QString oursChanged = changedTexts(texts, ours);
    QVERIFY2(oursChanged.isEmpty(), qPrintable(oursChanged));

    // openpyxl reads the same texts.
    const QString script = QStringLiteral(
            "import json, sys, openpyxl\n"
            "from openpyxl.utils.escape import unescape\n"
            "sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
            "print(json.dumps([unescape(row[0].value) for row in sheet.iter_rows()]))\n");
    QByteArray output;
    QString error;
    QVERIFY2(runPython3(script, {path("random.xlsx")}, output, error), qPrintable(error));
    QStringList theirs;
    for (const QJsonValue &value : QJsonDocument::fromJson(output).array())
        theirs << value.toString();
    const QString theirsChanged = changedTexts(texts, theirs);
    QVERIFY2(theirsChanged.isEmpty(), qPrintable("openpyxl: " + theirsChanged));
}

QTEST_GUILESS_MAIN(tst_XlsxWorkbook)
#include "tst_xlsxworkbook.moc"
