/*
 * Implements the object model over XlsxPackage. A worksheet keeps its cells in a map keyed by
 * (row, column), and a range reads and writes rectangles of that map. Workbooks are loaded and
 * saved whole through XlsxPackage::read and write. XlsxWorkbooks owns every workbook it creates or
 * opens, and the raw pointers it hands out stay valid until close() or until the collection is
 * replaced. A range holds a raw pointer to its sheet and must not outlive it.
 */
#include "xlsxworkbook.h"

#include "xlsxpackage.h"

#include <QSaveFile>

XlsxRange::XlsxRange(XlsxWorksheet *sheet, int top, int left, int bottom, int right)
    : m_sheet(sheet), m_top(top), m_left(left), m_bottom(bottom), m_right(right)
{ }

// Empty cells come back as invalid QVariants in their place, so each row list has columnCount()
// entries; e.g. "A1:B2" gives [[A1, B1], [A2, B2]].
QVariant XlsxRange::value() const
{
    QVariantList rows;
    for (int row = m_top; row <= m_bottom; ++row) {
        QVariantList cells;
        for (int column = m_left; column <= m_right; ++column)
            cells << m_sheet->cell(row, column);
        rows << QVariant(cells);
    }
    return rows;
}

bool XlsxRange::setValue(const QVariant &rows)
{
    if (rows.userType() != QMetaType::QVariantList)
        return false;
    const QVariantList list = rows.toList();
    if (list.size() != rowCount())
        return false;
    // Every row is checked before any cell is written, so a list of the wrong shape leaves the
    // sheet unchanged.
    for (const QVariant &row : list) {
        if (row.userType() != QMetaType::QVariantList || row.toList().size() != columnCount())
            return false;
    }
    for (int r = 0; r < list.size(); ++r) {
        const QVariantList cells = list.at(r).toList();
        for (int c = 0; c < cells.size(); ++c)
            m_sheet->setCell(m_top + r, m_left + c, cells.at(c));
    }
    return true;
}

QVariant XlsxWorksheet::cell(int row, int column) const
{
    return m_cells.value(qMakePair(row, column));
}

void XlsxWorksheet::setCell(int row, int column, const QVariant &value)
{
    // Only an empty QString counts as empty text; values of other types are stored as given.
    const bool emptyText = value.userType() == QMetaType::QString && value.toString().isEmpty();
    if (value.isValid() && !emptyText)
        m_cells.insert(qMakePair(row, column), value);
    else
        m_cells.remove(qMakePair(row, column));
}

int XlsxWorksheet::lastUsedRow() const
{
    // QMap orders the pair keys by row first, so the last key holds the highest row.
    return m_cells.isEmpty() ? 0 : m_cells.lastKey().first;
}

int XlsxWorksheet::lastUsedColumn() const
{
    // Columns are not ordered across rows, so every key is scanned; 0 for an empty sheet.
    int last = 0;
    for (auto it = m_cells.keyBegin(); it != m_cells.keyEnd(); ++it)
        last = qMax(last, it->second);
    return last;
}

std::unique_ptr<XlsxRange> XlsxWorksheet::range(const QString &reference)
{
    // Example: "E4:A2" gives top 2, left 1, bottom 4, right 5, the same as "A2:E4". A single
    // corner gives a one-cell range, and more than one ':' is refused.
    const QStringList corners = reference.split(QLatin1Char(':'));
    if (corners.size() > 2)
        return nullptr;
    int top = 0, left = 0;
    if (!XlsxPackage::parseCell(corners.first(), top, left))
        return nullptr;
    int bottom = top, right = left;
    if (corners.size() == 2 && !XlsxPackage::parseCell(corners.last(), bottom, right))
        return nullptr;
    // Corners may come in any order, as in the spreadsheet application.
    return std::make_unique<XlsxRange>(this, qMin(top, bottom), qMin(left, right),
                                       qMax(top, bottom), qMax(left, right));
}

XlsxWorksheet *XlsxWorkbook::sheet(int index)
{
    // Indices start at 1, so 0 and anything past the count give null.
    if (index < 1 || index > sheetCount())
        return nullptr;
    return m_sheets.at(size_t(index - 1)).get();
}

// Unbuffered, so that every write reaches the file before commit(): a write
// that fails in commit's own flush is not seen, and the short file would
// replace the old one. A short write (a disk that fills) is followed by
// another, so that the error text names the system's reason.
bool XlsxWorkbook::saveAs(const QString &fileName, int format)
{
    m_errorString.clear();
    if (!XlsxApplication::supportsFormat(format)) {
        m_errorString = QStringLiteral("unsupported workbook format %1").arg(format);
        return false;
    }
    // The whole archive is built in memory first, so a packing failure leaves the target file
    // untouched.
    const QByteArray bytes = XlsxPackage::write(m_sheets);
    if (bytes.isEmpty()) {
        m_errorString = QStringLiteral("the workbook could not be packed");
        return false;
    }
    QSaveFile file(fileName);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    for (qint64 done = 0; written && done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        written = n > 0;
        done += n;
    }
    if (written && file.commit())
        return true;
    m_errorString = file.errorString();
    return false; // the temporary file goes with `file`
}

XlsxWorkbook *XlsxWorkbooks::add()
{
    auto book = std::make_unique<XlsxWorkbook>();
    // The new workbook's one sheet is named "Sheet1".
    book->m_sheets.push_back(std::make_unique<XlsxWorksheet>(QStringLiteral("Sheet1")));
    return keep(std::move(book));
}

XlsxWorkbook *XlsxWorkbooks::open(const QString &fileName)
{
    auto book = std::make_unique<XlsxWorkbook>();
    // A failed read discards the half-built workbook, so nothing is kept.
    if (!XlsxPackage::read(fileName, book->m_sheets))
        return nullptr;
    return keep(std::move(book));
}

// Destroys the workbook, together with its sheets, so its pointer is no longer valid; a pointer
// not held here is ignored.
void XlsxWorkbooks::close(XlsxWorkbook *workbook)
{
    for (auto it = m_books.begin(); it != m_books.end(); ++it) {
        if (it->get() == workbook) {
            m_books.erase(it);
            return;
        }
    }
}

// Takes ownership. The returned pointer stays valid while the workbook is kept, because moving the
// unique_ptr does not move the workbook.
XlsxWorkbook *XlsxWorkbooks::keep(std::unique_ptr<XlsxWorkbook> book)
{
    m_books.push_back(std::move(book));
    return m_books.back().get();
}
