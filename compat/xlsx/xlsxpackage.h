#ifndef XLSXPACKAGE_H
#define XLSXPACKAGE_H

#include "xlsxworkbook.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// Reading and writing the parts of an .xlsx file: the package relations,
// the workbook with its sheet list, shared strings and the worksheets.
namespace XlsxPackage {

using Sheets = std::vector<std::unique_ptr<XlsxWorksheet>>;

// "B3" or "$B$3" -> row 3, column 2; false for anything else or a cell
// outside the sheet's limits.
bool parseCell(const QString &reference, int &row, int &column);
QString cellName(int row, int column);

// Every sheet of the file in workbook order; false when the file is no
// readable workbook.
bool read(const QString &fileName, Sheets &sheets);
// The file's bytes (a zip archive); empty when it cannot be built.
QByteArray write(const Sheets &sheets);

} // namespace XlsxPackage

#endif // XLSXPACKAGE_H
