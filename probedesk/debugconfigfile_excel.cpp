/*
 * Saves and loads the debugger's lines as the first sheet of a workbook. Row 1 holds the five
 * header texts in A..E and the line count in F1, and each line fills A..E of rows 2 onward. load
 * and save each open an application and a workbook, do their one task and close both; the
 * destructor closes whatever is still open.
 */
#include "debugconfigfile_excel.h"

#include "xlsxworkbook.h"

#include <QDir>

namespace {

const QVariantList HeaderTexts = {QStringLiteral("IsSelected"), QStringLiteral("ID"),
                                  QStringLiteral("Datas"), QStringLiteral("TimeMS"),
                                  QStringLiteral("Remarks")};
const int CellsPerLine = 5;

QString linesRange(int nLines)
{
    // The lines start below the header: 3 lines give "A2:E4".
    return QStringLiteral("A2:E%1").arg(nLines + 1);
}

} // namespace

DebugConfigFile_excel::DebugConfigFile_excel(const QString &fileName, int nFormat)
    : DebugConfigFile(fileName),
      m_nativeName(QDir::toNativeSeparators(fileName)),
      m_nFormat(nFormat)
{ }

DebugConfigFile_excel::~DebugConfigFile_excel()
{
    closeWorkbook();
}

int DebugConfigFile_excel::load()
{
    const int opened = openWorkbook(false);
    if (opened != Success)
        return opened;
    const int result = readLines();
    closeWorkbook();
    return result;
}

// The workbook goes to a new file that replaces the old one only once it is
// complete, so a failed save keeps the old file.
int DebugConfigFile_excel::save()
{
    const int opened = openWorkbook(true);
    if (opened != Success)
        return opened;
    int result = writeLines();
    if (result != Success) {
        // The text names the step that failed; the returned code still tells a missing range from
        // a refused write.
        m_errorString = QStringLiteral("the lines could not be put into the workbook");
    } else if (!m_workbook->saveAs(m_nativeName, m_nFormat)) {
        m_errorString = m_workbook->errorString();
        result = WriteFailed;
    }
    closeWorkbook();
    return result;
}

// The old binary format (.xls) is neither read nor written here.
int DebugConfigFile_excel::openWorkbook(bool bCreate)
{
    // saveAs is given the same format, so an unsupported one is refused before any application
    // starts.
    if (!XlsxApplication::supportsFormat(m_nFormat)) {
        m_errorString = QStringLiteral("the old workbook format (.xls) is not supported");
        return OpenFailed;
    }
    m_app = std::make_unique<XlsxApplication>();
    XlsxWorkbooks *books = m_app->workbooks();
    // Saving starts from a new empty workbook rather than the old file, so no rows of a longer
    // earlier table remain.
    m_workbook = bCreate ? books->add() : books->open(m_nativeName);
    if (!m_workbook) {
        closeWorkbook();
        return OpenFailed;
    }
    // Sheets are numbered from 1; a workbook with none is a format error.
    m_sheet = m_workbook->sheetCount() < 1 ? nullptr : m_workbook->sheet(1);
    if (!m_sheet) {
        closeWorkbook();
        return FormatError;
    }
    return Success;
}

void DebugConfigFile_excel::closeWorkbook()
{
    // The sheet, workbook and application are cleared in that order, since each belongs to the
    // next. Each step checks for null, so this also serves after a partial open.
    m_sheet = nullptr;
    if (m_workbook)
        m_app->workbooks()->close(m_workbook);
    m_workbook = nullptr;
    if (m_app)
        m_app->quit();
    m_app.reset();
}

// F1 is not trusted: no count (or a count of 0 or less) gives no lines, and
// rows past the sheet's last used row are not read.
int DebugConfigFile_excel::readLines()
{
    const auto count = m_sheet->range(QStringLiteral("F1"));
    if (!count)
        return RangeFailed;
    m_items.clear();
    // The count is the first cell of the first row of F1's value. If F1 holds 10 but the last used
    // row is 6, then 5 lines are read from A2:E6.
    const int n = qMin(count->value().toList().value(0).toList().value(0).toInt(),
                       m_sheet->lastUsedRow() - 1);
    if (n <= 0)
        return Success;
    const auto range = m_sheet->range(linesRange(n));
    if (!range)
        return RangeFailed;
    const QVariantList rows = range->value().toList();
    for (const QVariant &row : rows) {
        const QVariantList cells = row.toList();
        // A row of any other width is skipped, so items can be fewer than n.
        if (cells.size() != CellsPerLine)
            continue;
        DebugItemInfo line;
        line.IsSelected = cells.at(0).toBool();
        line.ID = cells.at(1).toString();
        line.Datas = cells.at(2).toString();
        line.TimeMS = clampedTime(cells.at(3).toDouble());
        line.Remarks = cells.at(4).toString();
        m_items.append(line);
    }
    return Success;
}

int DebugConfigFile_excel::writeLines()
{
    const int n = m_items.size();
    const auto header = m_sheet->range(QStringLiteral("A1:F1"));
    if (!header)
        return RangeFailed;
    // The header is one row of six values: the five texts followed by the count that load reads
    // back from F1.
    if (!header->setValue(QVariantList{QVariant(HeaderTexts + QVariantList{n})}))
        return WriteFailed;
    // An empty table writes only the header, with a count of 0.
    if (n == 0)
        return Success;
    QVariantList rows;
    for (const DebugItemInfo &line : qAsConst(m_items))
        rows << QVariant(
                QVariantList{line.IsSelected, line.ID, line.Datas, line.TimeMS, line.Remarks});
    const auto range = m_sheet->range(linesRange(n));
    if (!range)
        return RangeFailed;
    return range->setValue(rows) ? Success : WriteFailed;
}
