#ifndef DEBUGCONFIGFILE_EXCEL_H
#define DEBUGCONFIGFILE_EXCEL_H

#include "debugconfigfile.h"

#include <memory>

class XlsxApplication;
class XlsxWorkbook;
class XlsxWorksheet;

// The lines in the first sheet of a spreadsheet workbook: the header texts
// in A1:E1, the number of lines in F1, one line per row from row 2
// (IsSelected, ID, Datas, TimeMS, Remarks). Only .xlsx files can be read or
// written here; the old .xls format gives OpenFailed.
class PROBEDESK_EXPORT DebugConfigFile_excel : public DebugConfigFile
{
public:
    enum { XlsFormat = 56, XlsxFormat = 51 };

    DebugConfigFile_excel(const QString &fileName, int nFormat);
    ~DebugConfigFile_excel() override;

    int load() override;
    int save() override;
    int format() const { return m_nFormat; }

private:
    int openWorkbook(bool bCreate);
    void closeWorkbook();
    int readLines();
    int writeLines();

    QString m_nativeName;
    int m_nFormat;
    std::unique_ptr<XlsxApplication> m_app;
    XlsxWorkbook *m_workbook = nullptr;
    XlsxWorksheet *m_sheet = nullptr;
};

#endif // DEBUGCONFIGFILE_EXCEL_H
