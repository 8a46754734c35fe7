/*
 * Tests ModalAnswerer, which takes answers queued before a modal call (button presses, accept,
 * reject, menu choices, file names, text, handlers) and gives each modal widget that opens the
 * next answer in order. It records what was shown (class name, title, text), how many answers are
 * left unused, and failures. A modal with no answer left, or one its answer does not fit, is
 * closed and reported rather than left waiting. The tests cover message boxes, menus, file and
 * input dialogs, and nested dialogs opened by an answer.
 */
#include "modalanswerer.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

// The helper that later widget tests rely on to get through modal dialogs.
class tst_WidgetsModalAnswerer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void messageBoxes();
    void unexpectedAndUnsuitable();
    void menus();
    void fileDialogs();
    void inputDialogs();
    void nestedDialogs();

private:
    QTemporaryDir m_dir;
};

void tst_WidgetsModalAnswerer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Made current so the file dialogs start in a folder the test owns.
    QDir::setCurrent(m_dir.path());
}

void tst_WidgetsModalAnswerer::messageBoxes()
{
    ModalAnswerer answerer;
    // Three answers for three modals, used in order: No for the question, accept (Ok) for the
    // information box, and reject for the plain dialog.
    answerer.pressButton(QMessageBox::No);
    answerer.accept();
    answerer.reject();
    QCOMPARE(QMessageBox::question(nullptr, "提示", "确定删除?"), QMessageBox::No);
    QCOMPARE(QMessageBox::information(nullptr, "提示", "请先选择电机"), QMessageBox::Ok);
    QDialog dialog;
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));

    QCOMPARE(answerer.pendingAnswers(), 0);
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    const QList<ModalAnswerer::Shown> shown = answerer.shown();
    // Each modal counts once, plain dialogs included.
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown.at(0).className, QStringLiteral("QMessageBox"));
    QCOMPARE(shown.at(0).title, QStringLiteral("提示"));
    QCOMPARE(shown.at(0).text, QStringLiteral("确定删除?"));
    QCOMPARE(shown.at(1).text, QStringLiteral("请先选择电机"));
    QCOMPARE(shown.at(2).className, QStringLiteral("QDialog"));
}

// Nothing hangs: a box with no answer left, or one that the answer does not
// fit, is closed and reported.
void tst_WidgetsModalAnswerer::unexpectedAndUnsuitable()
{
    ModalAnswerer answerer;
    // Yes does not fit an information box, so that box is closed with a failure, and the warning
    // finds no answer left, giving a second failure.
    answerer.pressButton(QMessageBox::Yes);
    QMessageBox::information(nullptr, "提示", "no Yes here");
    QMessageBox::warning(nullptr, "警告", "nobody expects this");
    QCOMPARE(answerer.pendingAnswers(), 0);
    QCOMPARE(answerer.failures().size(), 2);
    QVERIFY(answerer.failures().at(0).contains("does not suit QMessageBox"));
    QVERIFY(answerer.failures().at(1).contains("unexpected QMessageBox \"警告\""));
}

void tst_WidgetsModalAnswerer::menus()
{
    QMenu menu;
    menu.setTitle("tree");
    QAction *open = menu.addAction("&Open");
    menu.addSeparator();
    QAction *disabled = menu.addAction("Scan");
    disabled->setEnabled(false);
    QSignalSpy triggered(open, &QAction::triggered);

    ModalAnswerer answerer;
    // Matches the action text without its ampersand, so "Open" chooses "&Open".
    answerer.triggerMenu("Open");
    QCOMPARE(menu.exec(QPoint(10, 10)), open);
    QCOMPARE(triggered.count(), 1);
    // A menu's text lists its action texts one per line; the separator is left out and the
    // disabled action is kept.
    QCOMPARE(answerer.shown().value(0).text, QStringLiteral("&Open\nScan"));

    // A disabled action cannot be chosen: exec returns nullptr and a failure is recorded.
    answerer.triggerMenu("Scan"); // disabled: a user could not choose it
    QCOMPARE(menu.exec(QPoint(10, 10)), nullptr);
    answerer.reject();
    QCOMPARE(menu.exec(QPoint(10, 10)), nullptr);
    QCOMPARE(answerer.failures().size(), 1);
    QCOMPARE(answerer.pendingAnswers(), 0);
    QCOMPARE(answerer.shown().size(), 3); // the same menu, shown three times
}

void tst_WidgetsModalAnswerer::fileDialogs()
{
    const QString existing = QDir(m_dir.path()).filePath("frames.json");
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // An existing, empty file, so saving over it brings up the overwrite question.
    file.close();
    const QString fresh = QDir(m_dir.path()).filePath("new.json");

    ModalAnswerer answerer;
    answerer.chooseFile(existing);
    QCOMPARE(QFileDialog::getOpenFileName(nullptr, "Load Debug File", m_dir.path(),
                                          "JSON Files (*.json)"),
             existing);
    answerer.chooseFile(fresh);
    QCOMPARE(QFileDialog::getSaveFileName(nullptr, "Save", m_dir.path(), "JSON Files (*.json)"),
             fresh);
    // Overwriting asks first.
    answerer.chooseFile(existing);
    // The overwrite question is a separate modal and takes this second answer.
    answerer.pressButton(QMessageBox::Yes);
    QCOMPARE(QFileDialog::getSaveFileName(nullptr, "Save", m_dir.path(), "JSON Files (*.json)"),
             existing);
    // A rejected open dialog returns an empty string.
    answerer.reject();
    QCOMPARE(QFileDialog::getOpenFileName(nullptr, "Load", m_dir.path()), QString());

    QCOMPARE(answerer.pendingAnswers(), 0);
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(answerer.shown().value(0).title, QStringLiteral("Load Debug File"));
}

void tst_WidgetsModalAnswerer::inputDialogs()
{
    ModalAnswerer answerer;
    answerer.enterText("Motor 5");
    // The same text answer serves the integer dialog, where "17" lies within the range of 1 to
    // 247.
    answerer.enterText("17");
    answerer.enterText("b");
    bool ok = false;
    QCOMPARE(QInputDialog::getText(nullptr, "Name", "名称：", QLineEdit::Normal, "", &ok),
             QStringLiteral("Motor 5"));
    QVERIFY(ok);
    QCOMPARE(QInputDialog::getInt(nullptr, "Address", "地址：", 1, 1, 247), 17);
    QCOMPARE(QInputDialog::getItem(nullptr, "Pick", "项：", {"a", "b", "c"}, 0, false),
             QStringLiteral("b"));
    // Index 1 is the integer dialog; its text is the label.
    QCOMPARE(answerer.shown().value(1).text, QStringLiteral("地址："));
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
}

// An answer that opens the next dialog: that one gets the next answer.
void tst_WidgetsModalAnswerer::nestedDialogs()
{
    QDialog dialog;
    auto *save = new QPushButton("保存", &dialog);
    (new QVBoxLayout(&dialog))->addWidget(save);
    int asked = 0;
    connect(save, &QPushButton::clicked, &dialog, [&] {
        if (QMessageBox::question(&dialog, "提示", "保存?") == QMessageBox::Yes)
            dialog.accept();
    });

    ModalAnswerer answerer;
    // A handler may wait: it is asked again until it reports done.
    answerer.answerWith("click save", [&](QWidget *widget) {
        if (++asked < 3)
            return false;
        widget->findChild<QPushButton *>()->click();
        return true;
    });
    answerer.pressButton(QMessageBox::Yes);
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(asked, 3);
    // The outer dialog and the nested question.
    QCOMPARE(answerer.shown().size(), 2);
    QCOMPARE(answerer.shown().at(1).text, QStringLiteral("保存?"));
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
}

QTEST_MAIN(tst_WidgetsModalAnswerer)
#include "tst_widgetsmodalanswerer.moc"
