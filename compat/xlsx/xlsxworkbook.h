#ifndef XLSXWORKBOOK_H
#define XLSXWORKBOOK_H

#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

// A small spreadsheet object model over .xlsx files: an application holds
// workbooks, a workbook holds sheets, a range of a sheet reads and writes
// its cells as a list of rows, each a list of cell values. Cell values are
// QString (text), bool and double; an empty cell is an invalid QVariant.
// Only the .xlsx format (code 51) is read and written; the old binary .xls
// format (code 56) is refused.

class XlsxWorksheet;

// A rectangle of cells of one sheet, rows and columns counted from 1.
class XlsxRange
{
public:
    XlsxRange(XlsxWorksheet *sheet, int top, int left, int bottom, int right);

    int rowCount() const { return m_bottom - m_top + 1; }
    int columnCount() const { return m_right - m_left + 1; }
    // The cells as a list of rows, each a list of values.
    QVariant value() const;
    // Writes a list of rows of the range's exact shape; anything else is
    // refused (false) and writes nothing.
    bool setValue(const QVariant &rows);

private:
    XlsxWorksheet *m_sheet;
    int m_top;
    int m_left;
    int m_bottom;
    int m_right;
};

class XlsxWorksheet
{
public:
    explicit XlsxWorksheet(const QString &name = QString()) : m_name(name) { }

    QString name() const { return m_name; }
    QVariant cell(int row, int column) const;
    // An invalid value or an empty text empties the cell, as in the
    // spreadsheet application.
    void setCell(int row, int column, const QVariant &value);
    // The highest row holding a value; 0 for an empty sheet.
    int lastUsedRow() const;
    int lastUsedColumn() const;
    // A range from a reference such as "F1" or "A2:E4" ('$' allowed);
    // null for a malformed reference or one outside the sheet's limits.
    std::unique_ptr<XlsxRange> range(const QString &reference);

    using CellMap = QMap<QPair<int, int>, QVariant>; // (row, column) -> value
    const CellMap &cells() const { return m_cells; }

    static const int MaxRows = 1048576;
    static const int MaxColumns = 16384;

private:
    QString m_name;
    CellMap m_cells;
};

class XlsxWorkbook
{
public:
    int sheetCount() const { return int(m_sheets.size()); }
    // Sheets counted from 1 in workbook order; null when there is none.
    XlsxWorksheet *sheet(int index);
    // Writes the workbook as a new file in the given format, replacing the
    // file only once it is completely written. False for another format
    // than .xlsx or when the file cannot be written; errorString() then
    // says why.
    bool saveAs(const QString &fileName, int format);
    QString errorString() const { return m_errorString; }

private:
    friend class XlsxWorkbooks;
    std::vector<std::unique_ptr<XlsxWorksheet>> m_sheets;
    QString m_errorString;
};

class XlsxWorkbooks
{
public:
    // A new workbook with one empty sheet.
    XlsxWorkbook *add();
    // The workbook of an .xlsx file; null when it cannot be read.
    XlsxWorkbook *open(const QString &fileName);
    // Forgets a workbook without saving it.
    void close(XlsxWorkbook *workbook);
    int count() const { return int(m_books.size()); }

private:
    XlsxWorkbook *keep(std::unique_ptr<XlsxWorkbook> book);

    std::vector<std::unique_ptr<XlsxWorkbook>> m_books;
};

class XlsxApplication
{
public:
    enum FileFormat { XlsFormat = 56, XlsxFormat = 51 };

    XlsxWorkbooks *workbooks() { return &m_workbooks; }
    // Closes every workbook without saving.
    void quit() { m_workbooks = XlsxWorkbooks(); }
    // Only .xlsx files are read and written.
    static bool supportsFormat(int format) { return format == XlsxFormat; }

private:
    XlsxWorkbooks m_workbooks;
};

#endif // XLSXWORKBOOK_H
