// Opens the about box and prints its build-date text on standard output, for
// a test that copies this program and sets the copy's file date.

#include "aboutdialog.h"

#include <QApplication>
#include <QLabel>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ABoutDialog dialog;
    const auto *label = dialog.findChild<QLabel *>(QStringLiteral("label_buildDate"));
    if (!label)
        return 1;
    const QByteArray text = label->text().toUtf8() + '\n';
    return std::fwrite(text.constData(), 1, size_t(text.size()), stdout) == size_t(text.size()) ? 0
                                                                                                : 1;
}
