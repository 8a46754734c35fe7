/*
 * Checks the two item delegates used by the line table. DebugDatasItemDelegate gives a line-edit
 * editor that validates hexadecimal byte text and stores it normalised. FrameIntervalItemDelegate
 * gives a spin-box editor with a limited interval range. Before each test, init builds a one-row,
 * two-column QTableWidget holding "01 03" and "50" and parents both delegates to it, so cleanup's
 * reset of the table deletes them too. Editors come from createEditor on the table's viewport, and
 * the tests hold them in unique_ptr.
 */
#include "debugitemdelegate.h"

#include <QLineEdit>
#include <QSpinBox>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTest>
#include <QValidator>

#include <memory>

// Lets QValidator::State be used as a QTest data column.
Q_DECLARE_METATYPE(QValidator::State)

class tst_DebugItemDelegate : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void validator_data();
    void validator();
    void formatText_data();
    void formatText();
    void datasEditorCommitsNormalisedText();
    void intervalEditorRangeAndCommit_data();
    void intervalEditorRangeAndCommit();

private:
    // Builds the editor for row 0 of the given column with a default style option. The caller
    // takes the widget, and each test wraps it in a unique_ptr.
    QWidget *editorFor(QAbstractItemDelegate *delegate, int column)
    {
        return delegate->createEditor(m_table->viewport(), QStyleOptionViewItem(),
                                      m_table->model()->index(0, column));
    }

    std::unique_ptr<QTableWidget> m_table;
    // Owned by m_table through QObject parenting. Valid only between init and cleanup.
    DebugDatasItemDelegate *m_datas = nullptr;
    FrameIntervalItemDelegate *m_interval = nullptr;
};

void tst_DebugItemDelegate::init()
{
    m_table.reset(new QTableWidget(1, 2));
    m_table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("01 03")));
    m_table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("50")));
    m_datas = new DebugDatasItemDelegate(m_table.get());
    m_interval = new FrameIntervalItemDelegate(m_table.get());
}

void tst_DebugItemDelegate::cleanup()
{
    m_table.reset();
}

// Text is Acceptable only when it contains at least one byte. Empty or blank-only text is
// Intermediate so typing can go on. Anything that can never become valid is Invalid: three digits
// in a row, a letter past f, full-width or Arabic-Indic digits, or a comma. Tab and U+3000 count
// as separators.
void tst_DebugItemDelegate::validator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QValidator::State>("state");
    QTest::newRow("single digits and pairs") << "a 3 ff 10" << QValidator::Acceptable;
    QTest::newRow("several blanks") << "1a    1b" << QValidator::Acceptable;
    QTest::newRow("blanks around") << "  0a ff  " << QValidator::Acceptable;
    QTest::newRow("tab between") << "0a\t1b" << QValidator::Acceptable;
    QTest::newRow("full-width space between")
            << QString::fromUtf8("0a\u30001b") << QValidator::Acceptable;
    QTest::newRow("empty: no byte yet") << "" << QValidator::Intermediate;
    QTest::newRow("blanks only") << "   " << QValidator::Intermediate;
    QTest::newRow("three digits") << "1a1" << QValidator::Invalid;
    QTest::newRow("letter past f") << "0g" << QValidator::Invalid;
    QTest::newRow("full-width digits") << QString::fromUtf8("\uff11\uff12") << QValidator::Invalid;
    QTest::newRow("Arabic-Indic digit") << QString::fromUtf8("\u0663") << QValidator::Invalid;
    QTest::newRow("comma") << "01,02" << QValidator::Invalid;
}

// What can be typed is exactly what the parser reads: ASCII hexadecimal
// digits, one or two per byte, any white space between.
void tst_DebugItemDelegate::validator()
{
    QFETCH(QString, text);
    QFETCH(QValidator::State, state);
    std::unique_ptr<QWidget> widget(editorFor(m_datas, 0));
    auto *editor = qobject_cast<QLineEdit *>(widget.get());
    QVERIFY(editor);
    QVERIFY(editor->validator());
    // Besides the validator, the editor has input methods switched off.
    QVERIFY(!editor->testAttribute(Qt::WA_InputMethodEnabled));
    // validate takes both text and position by reference. Placing the cursor at the end mimics
    // text that was just typed.
    int pos = text.size();
    QCOMPARE(editor->validator()->validate(text, pos), state);
}

// Each group is padded to two digits and upper-cased, groups are joined by single blanks, and the
// ends are trimmed. For example "a 3 ff 10" becomes "0A 03 FF 10". An empty input stays empty.
void tst_DebugItemDelegate::formatText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");
    QTest::newRow("pads and upper-cases") << "a 3 ff 10"
                                          << "0A 03 FF 10";
    QTest::newRow("collapses blanks") << "1a    1b"
                                      << "1A 1B";
    QTest::newRow("trims") << "  0a  "
                           << "0A";
    QTest::newRow("full-width space separates") << QString::fromUtf8("0a\u30001b") << "0A 1B";
    QTest::newRow("nothing") << ""
                             << "";
}

void tst_DebugItemDelegate::formatText()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QCOMPARE(m_datas->formatText(text), stored);
}

void tst_DebugItemDelegate::datasEditorCommitsNormalisedText()
{
    std::unique_ptr<QWidget> widget(editorFor(m_datas, 0));
    auto *editor = qobject_cast<QLineEdit *>(widget.get());
    const QModelIndex index = m_table->model()->index(0, 0);
    // setEditorData copies the cell text unchanged. setModelData then stores the normalised form,
    // so "6 0 1f" is saved as "06 00 1F".
    m_datas->setEditorData(editor, index);
    QCOMPARE(editor->text(), QStringLiteral("01 03"));
    editor->setText(QStringLiteral("6 0 1f"));
    m_datas->setModelData(editor, m_table->model(), index);
    QCOMPARE(m_table->item(0, 0)->text(), QStringLiteral("06 00 1F"));

    QStyleOptionViewItem option;
    option.rect = QRect(5, 6, 70, 20);
    // The editor is placed exactly on option.rect, with no margins added.
    m_datas->updateEditorGeometry(editor, option, index);
    QCOMPARE(editor->geometry(), option.rect);
}

// The editor's range is 0..100000. QSpinBox::setValue clamps values outside it, so typing 100001
// stores "100000" and -5 stores "0". The value is stored in the cell as decimal text.
void tst_DebugItemDelegate::intervalEditorRangeAndCommit_data()
{
    QTest::addColumn<int>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("zero") << 0 << "0";
    QTest::newRow("upper end") << 100000 << "100000";
    QTest::newRow("past the end") << 100001 << "100000";
    QTest::newRow("negative") << -5 << "0";
}

void tst_DebugItemDelegate::intervalEditorRangeAndCommit()
{
    QFETCH(int, typed);
    QFETCH(QString, stored);
    std::unique_ptr<QWidget> widget(editorFor(m_interval, 1));
    auto *editor = qobject_cast<QSpinBox *>(widget.get());
    QVERIFY(editor);
    const QModelIndex index = m_table->model()->index(0, 1);
    m_interval->setEditorData(editor, index);
    QCOMPARE(editor->value(), 50);
    editor->setValue(typed);
    m_interval->setModelData(editor, m_table->model(), index);
    QCOMPARE(m_table->item(0, 1)->text(), stored);
}

// The delegates create widgets, so a full application object is needed.
QTEST_MAIN(tst_DebugItemDelegate)
#include "tst_debugitemdelegate.moc"
