#ifndef FILTERWIDGET_H
#define FILTERWIDGET_H

#include "global_export.h"

#include <QLineEdit>
#include <QRegExp>

class QAction;
class QActionGroup;

// Search field with a clear button and a leading tool button whose menu
// chooses case sensitivity and pattern syntax. Any change of text or option
// emits filterChanged().
class GLOBAL_EXPORT FilterWidget : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(Qt::CaseSensitivity caseSensitivity READ caseSensitivity WRITE setCaseSensitivity)
    Q_PROPERTY(QRegExp::PatternSyntax patternSyntax READ patternSyntax WRITE setPatternSyntax)
public:
    explicit FilterWidget(QWidget *parent = nullptr);

    Qt::CaseSensitivity caseSensitivity() const;
    void setCaseSensitivity(Qt::CaseSensitivity caseSensitivity);
    QRegExp::PatternSyntax patternSyntax() const;
    void setPatternSyntax(QRegExp::PatternSyntax patternSyntax);

signals:
    void filterChanged();

private:
    void addSyntaxEntry(QMenu *menu, const QString &text, QRegExp::PatternSyntax syntax);

    QAction *m_pCaseSensitivityAction = nullptr;
    QActionGroup *m_pSyntaxGroup = nullptr;
};

Q_DECLARE_METATYPE(QRegExp::PatternSyntax)

#endif // FILTERWIDGET_H
