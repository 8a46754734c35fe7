#include "xlsxworkbook.h"

#include "xlsxpackage.h"

#include <QSaveFile>

XlsxRange::XlsxRange(XlsxWorksheet *sheet, int top, int left, int bottom, int right)
    : m_sheet(sheet), m_top(top), m_left(left), m_bottom(bottom), m_right(right)
{ }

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
    const bool emptyText = value.userType() == QMetaType::QString && value.toString().isEmpty();
    if (value.isValid() && !emptyText)
        m_cells.insert(qMakePair(row, column), value);
    else
        m_cells.remove(qMakePair(row, column));
}

int XlsxWorksheet::lastUsedRow() const
{
    return m_cells.isEmpty() ? 0 : m_cells.lastKey().first;
}

int XlsxWorksheet::lastUsedColumn() const
{
    int last = 0;
    for (auto it = m_cells.keyBegin(); it != m_cells.keyEnd(); ++it)
        last = qMax(last, it->second);
    return last;
}

std::unique_ptr<XlsxRange> XlsxWorksheet::range(const QString &reference)
{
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
    if (index < 1 || index > sheetCount())
        return nullptr;
    return m_sheets.at(size_t(index - 1)).get();
}

bool XlsxWorkbook::saveAs(const QString &fileName, int format)
{
    if (!XlsxApplication::supportsFormat(format))
        return false;
    const QByteArray bytes = XlsxPackage::write(m_sheets);
    if (bytes.isEmpty())
        return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

XlsxWorkbook *XlsxWorkbooks::add()
{
    auto book = std::make_unique<XlsxWorkbook>();
    book->m_sheets.push_back(std::make_unique<XlsxWorksheet>(QStringLiteral("Sheet1")));
    return keep(std::move(book));
}

XlsxWorkbook *XlsxWorkbooks::open(const QString &fileName)
{
    auto book = std::make_unique<XlsxWorkbook>();
    if (!XlsxPackage::read(fileName, book->m_sheets))
        return nullptr;
    return keep(std::move(book));
}

void XlsxWorkbooks::close(XlsxWorkbook *workbook)
{
    for (auto it = m_books.begin(); it != m_books.end(); ++it) {
        if (it->get() == workbook) {
            m_books.erase(it);
            return;
        }
    }
}

XlsxWorkbook *XlsxWorkbooks::keep(std::unique_ptr<XlsxWorkbook> book)
{
    m_books.push_back(std::move(book));
    return m_books.back().get();
}
