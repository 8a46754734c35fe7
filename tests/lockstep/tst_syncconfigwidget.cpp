/*
 * Drives the lockstep strategy editor widget through its context menus, cell dialogs and load and
 * save buttons. It checks the two table models and the JSON files the editor writes against what
 * the run side, SyncControlThread and SyncMotorGroup, accepts. init() gives each test a fresh
 * widget, a ModalAnswerer and a temporary working directory. Answers for menus, dialogs, file
 * choosers and message boxes are queued on the answerer before the click or signal that shows
 * them, in the order the modals are expected to appear. checkNoFailures() then confirms that every
 * queued answer was used and that each modal was the expected kind.
 */
#include "addsyncmotordlg.h"
#include "genericoperations.h"
#include "syncactiondatamodel.h"
#include "syncactiondialog.h"
#include "syncconfigwidget.h"
#include "synccontrolthread.h"
#include "syncmotor.h"
#include "syncmotorgroup.h"
#include "syncpreparedialog.h"
#include "syncstep.h"

#include "lockstepcells.h"
#include "modalanswerer.h"
// The run-log reader of the main window's tests.
#include "../kelbench/runlogerrors.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <csignal>
#include <sys/resource.h>

// QtTest runs each private slot as a test, with init() before and cleanup() after it; a slot with
// a matching _data slot runs once for each row that slot adds.
class tst_SyncConfigWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void addMotorProposal_data();
    void addMotorProposal();
    void addMotorCancelled();
    void rowAddedBeforeMotor();
    void copyMotor();
    void changeAddress_data();
    void changeAddress();
    void takenAddressRefused_data();
    void takenAddressRefused();
    void deleteLastMotor();
    void deleteRows();
    void clearBothTables();
    void rowEditSetsEveryCell();
    void buildAndSaveExampleProject();
    void exampleProjectLoadsAndSavesUnchanged();
    void everyCellTheEditorWritesRuns_data();
    void everyCellTheEditorWritesRuns();
    void repeatedAddressLoadsAsSaved();
    void loadNamesWhatTheRunRefuses_data();
    void loadNamesWhatTheRunRefuses();
    void loadListsTheFirstProblems_data();
    void loadListsTheFirstProblems();
    void loadShowsValuesAsWritten_data();
    void loadShowsValuesAsWritten();
    void addressAsTextMendedBySaving();
    void cellsOpenedAndAcceptedSaveUnchanged();
    void cancelledLoadKeepsTables();
    void invalidLoadKeepsTables_data();
    void invalidLoadKeepsTables();
    void saveWithNothingToSave_data();
    void saveWithNothingToSave();
    void saveWithPrepareRowOnly();
    void failedSaveKeepsOldFile();

private:
    // The table and model lookups search the current widget by object name on every call, so they
    // stay correct after init() replaces the widget.
    QTableView *stepView() const;
    QTableView *prepareView() const;
    SyncActionDataModel *stepModel() const;
    SyncActionDataModel *prepareModel() const;
    // An invalid cell, the default, means the empty area below the last row, where only table-wide
    // entries are expected.
    void openTableMenu(QTableView *view, const QModelIndex &cell = QModelIndex());
    void openHeaderMenu(QHeaderView *header, int section);
    void doubleClick(QTableView *view, int row, int column);
    // Answers for the dialogs, queued on m_answerer.
    void answerAddress(int address, int *proposed = nullptr, QString *title = nullptr);
    // type is the step dialog's combo index: 0 no motion, 1 a relative move, 2 a goto. value goes
    // to the goto box for type 2 and to the move box otherwise.
    void answerStep(int type, int value, int timeoutMS = 3000);
    void answerPrepare(int operation);
    void buildExampleStrategy();
    void setUpMotorsAndRows(const QList<int> &addresses, int stepRows, int prepareRows);
    void checkNoFailures();
    QString exampleProject() const;
    QString saveTo(const QString &fileName, bool overwrite = false, bool report = false);

    // Created once for the whole run, so the settings directory outlives every test's own
    // temporary directory.
    QTemporaryDir m_configHome;
    // Owned raw pointer: init() makes a new directory for each test and cleanup() deletes it,
    // which removes the directory and its files.
    QTemporaryDir *m_dir = nullptr;
    SyncConfigWidget *m_widget = nullptr;
    // Recreated for each test, so shown() and the queued answers start empty in every test.
    ModalAnswerer *m_answerer = nullptr;
    QStringList m_errors; // dialogs that did not come as the test expected
};

namespace {

using Rows = QList<SyncActionDataModel::Row>;

// Returns an empty object when the file cannot be opened, is not JSON, or holds an array, so a
// comparison of two reads can pass on two empty objects.
QJsonObject readJson(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// An unreadable file gives an empty array rather than an error.
QByteArray readBytes(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if the file opened and every byte went out. An empty array writes zero bytes and still
// counts as success, which the "empty file" load case relies on.
bool writeBytes(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The cells as the editor shows them: without the address key that a file adds.
Rows withoutAddresses(Rows rows)
{
    // Each row holds one cell per motor column; the key is dropped from every cell.
    for (SyncActionDataModel::Row &row : rows) {
        for (QJsonObject &cell : row)
            cell.remove(QStringLiteral("MotorAddrs"));
    }
    return rows;
}

// Clicks Ok on the first QDialogButtonBox found among the dialog's children, which accepts it
// without exec().
void clickOk(QWidget *dialog)
{
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
}

// Finds a child by object name, as the dialogs' form names their widgets.
template<class T> T *child(QWidget *dialog, const char *name)
{
    return dialog->findChild<T *>(QLatin1String(name));
}

// What the run says of the first n of a project's entries of one kind:
// motor entries after motor 3 with the addresses 248, 249, ...; steps of
// motor 3 with the time-out "x"; prepare entries of motor 3 that write 70000
// to 2 bytes.
// Lines 1..n, each made by line(i).
QStringList numberedLines(int n, const std::function<QString(int)> &line)
{
    QStringList lines;
    for (int i = 1; i <= n; ++i)
        lines << line(i);
    return lines;
}

// Address 3 is the first motor entry and is valid, so the i-th refused entry is the (i+1)-th
// motor. For i = 1 the line names the 2nd motor with address 248.
QStringList addressProblems(int n)
{
    return numberedLines(n, [](int i) {
        return QStringLiteral("配置文件中第%1个电机的地址%2无效(应为1-247的整数)")
                .arg(i + 1)
                .arg(247 + i);
    });
}

// Step i is motor 3's i-th step, counted within that motor only.
QStringList timeoutProblems(int n)
{
    return numberedLines(n, [](int i) {
        return QStringLiteral("3号电机第%1步的TimeoutMS值\"x\"无效"
                              "(应为-2147483648~2147483647的整数)")
                .arg(i);
    });
}

// 70000 lies outside the range the line quotes, so each such entry is refused.
QStringList widthProblems(int n)
{
    return numberedLines(n, [](int i) {
        return QStringLiteral("3号电机第%1个准备操作\"WriteMotorParam\"的ParamVal值70000无效"
                              "(应为-32768~65535的整数)")
                .arg(i);
    });
}

// A prepare cell as the prepare dialog builds it from its form.
QJsonObject preparedCell(const QString &kind)
{
    // These values are the operation combo's indices, used to pick the form's pages.
    enum { None, Parameter, ControlWord, Microstep };
    SyncPrepareDialog dialog;
    auto *operation = child<QComboBox>(&dialog, "comboBox_selectoperation");
    if (kind.startsWith(QLatin1String("param"))) {
        const bool wide = kind == QLatin1String("param4");
        operation->setCurrentIndex(Parameter);
        // The name mixes a double quote, a backslash and an apostrophe, so the cell checks that
        // JSON escaping survives a save and a load.
        child<QLineEdit>(&dialog, "lineEdit_name")->setText(QStringLiteral("引号\"与\\反斜杠'"));
        // "param" writes id 255 with 1 byte and value 255; "param4" writes id 1 with 4 bytes and
        // value 0. The test data expects these as "param 255/1/255" and "param 1/4/0".
        child<QSpinBox>(&dialog, "spinBox_ID")->setValue(wide ? 1 : 255);
        child<QSpinBox>(&dialog, "spinBox_bytes")->setValue(wide ? 4 : 1);
        child<QSpinBox>(&dialog, "spinBox_Val")->setValue(wide ? 0 : 255);
    } else if (kind == QLatin1String("word")) {
        operation->setCurrentIndex(ControlWord);
        // The test data expects this cell to run as "word 7".
        child<QComboBox>(&dialog, "comboBox_controlword")->setCurrentIndex(2); // 0x07
    } else if (kind == QLatin1String("microstep")) {
        operation->setCurrentIndex(Microstep);
        // The test data expects the run to build this as "param 26/2/4".
        child<QComboBox>(&dialog, "comboBox_step")->setCurrentIndex(4); // 16
    } else {
        // The operations without fields, at their places in the list.
        const QStringList plain{"none", {}, {}, {}, "position", "home", "zero"};
        // An unknown kind gives -1 from indexOf, which qMax turns into None.
        operation->setCurrentIndex(qMax(int(None), plain.indexOf(kind)));
    }
    clickOk(&dialog);
    return dialog.prepareOperation;
}

// A step cell as the step dialog builds it: "none", "move <steps>", "goto <target>".
QJsonObject steppedCell(const QString &kind)
{
    SyncActionDialog dialog;
    // "move 1600" splits into type "move" and value 1600. "none" has no second word, so toInt() of
    // the empty section gives 0.
    const QString type = kind.section(QLatin1Char(' '), 0, 0);
    const int value = kind.section(QLatin1Char(' '), 1).toInt();
    // Index 1 is a move, 2 a goto, and anything else 0, no motion.
    const int index = type == QLatin1String("move") ? 1 : type == QLatin1String("goto") ? 2 : 0;
    child<QComboBox>(&dialog, "comboBox_selectmodel")->setCurrentIndex(index);
    // Only a goto uses the goto box; both "none" and a move set the move box, "none" with 0.
    child<QSpinBox>(&dialog, index == 2 ? "spinBox_goto" : "spinBox_move")->setValue(value);
    clickOk(&dialog);
    return dialog.syncAction;
}

// The prepare operations the run built for a motor: "param id/bytes/value",
// "word w", "home", "zero".
QStringList builtOperations(const SyncMotor *motor)
{
    QStringList built;
    // The run's operations are told apart by their class. Any class not named here is listed by
    // its class name, so an unexpected operation shows in the comparison instead of being skipped.
    for (AbstractMotorOperation *op : motor->getPrepareOperations()) {
        if (auto *param = qobject_cast<WriteMotorParamOperation *>(op))
            built << QStringLiteral("param %1/%2/%3")
                             .arg(param->getParamId())
                             .arg(param->getParamBytes())
                             .arg(param->getParamValue());
        else if (auto *word = qobject_cast<WriteControlWordOperation *>(op))
            built << QStringLiteral("word %1").arg(word->getControlWord());
        else if (qobject_cast<SaveAsHomeOperation *>(op))
            built << QStringLiteral("home");
        else if (qobject_cast<SaveAsZeroOperation *>(op))
            built << QStringLiteral("zero");
        else
            built << QString::fromLatin1(op->metaObject()->className());
        // An operation aimed at another motor's address than its owner's gets " to <address>"
        // appended, so a misrouted operation fails the comparison.
        if (op->getMotorAddr() != motor->getAddr())
            built.last() += QStringLiteral(" to %1").arg(op->getMotorAddr());
    }
    return built;
}

// The steps the run built for a motor, as steppedCell() names them.
QStringList builtSteps(const SyncMotor *motor)
{
    // Every step type other than Move and Goto, None included, is listed as "none".
    QStringList built;
    for (const SyncStep *step : motor->getSteps()) {
        switch (step->getType()) {
        case SyncStep::Move:
            built << QStringLiteral("move %1").arg(step->getMoveSteps());
            break;
        case SyncStep::Goto:
            built << QStringLiteral("goto %1").arg(step->getTargetPos());
            break;
        default:
            built << QStringLiteral("none");
            break;
        }
    }
    return built;
}

} // namespace

void tst_SyncConfigWidget::initTestCase()
{
    // The file dialogs keep their history in the user's settings; these
    // tests keep theirs to themselves.
    QVERIFY(m_configHome.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configHome.path()));
}

void tst_SyncConfigWidget::init()
{
    // Each test gets a new directory, so files saved by one test never reach another.
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    // The file dialogs start in the working directory.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_errors.clear();
    m_answerer = new ModalAnswerer;
    m_widget = new SyncConfigWidget;
    // The size leaves room below the rows, so the empty-area click in openTableMenu lands on no
    // row.
    m_widget->resize(900, 600);
    m_widget->show();
    // Waits until the window is on screen, so visualRect() and the header section positions used
    // by the menu helpers are valid.
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
}

void tst_SyncConfigWidget::cleanup()
{
    // The widget is deleted before the answerer, the reverse of the order init() made them in.
    delete m_widget;
    m_widget = nullptr;
    delete m_answerer;
    m_answerer = nullptr;
    // Leaves the test directory before deleting it, so the process is not left working in a
    // directory that no longer exists.
    QDir::setCurrent(QDir::tempPath());
    delete m_dir;
    m_dir = nullptr;
}

QTableView *tst_SyncConfigWidget::stepView() const
{
    return m_widget->findChild<QTableView *>(QStringLiteral("tableView_syncActions"));
}

QTableView *tst_SyncConfigWidget::prepareView() const
{
    return m_widget->findChild<QTableView *>(QStringLiteral("tableView_syncprepare"));
}

SyncActionDataModel *tst_SyncConfigWidget::stepModel() const
{
    return qobject_cast<SyncActionDataModel *>(stepView()->model());
}

SyncActionDataModel *tst_SyncConfigWidget::prepareModel() const
{
    return qobject_cast<SyncActionDataModel *>(prepareView()->model());
}

// Right click on a cell, or on the empty area below the rows.
void tst_SyncConfigWidget::openTableMenu(QTableView *view, const QModelIndex &cell)
{
    // visualRect() and the signal's position are both in viewport coordinates. The empty-area
    // point sits 3 pixels in from the viewport's lower left corner.
    const QPoint pos = cell.isValid() ? view->visualRect(cell).center()
                                      : QPoint(3, view->viewport()->height() - 3);
    // Makes sure the point hits the intended cell, or no cell at all, before the menu is asked
    // for.
    QCOMPARE(view->indexAt(pos), cell);
    // Emits the signal a right click would send, so the widget's menu slot runs without real mouse
    // events.
    emit view->customContextMenuRequested(pos);
}

void tst_SyncConfigWidget::openHeaderMenu(QHeaderView *header, int section)
{
    // The middle of the section along the header's axis; for a vertical header it is the middle of
    // the row.
    const int middle = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
    const QPoint pos = header->orientation() == Qt::Horizontal
            ? QPoint(middle, header->height() / 2)
            : QPoint(header->width() / 2, middle);
    // Fails if the point lands on another section, for instance one scrolled out of view.
    QCOMPARE(header->logicalIndexAt(pos), section);
    emit header->customContextMenuRequested(pos);
}

void tst_SyncConfigWidget::doubleClick(QTableView *view, int row, int column)
{
    // Emits doubleClicked with the model index directly, so the cell's edit dialog opens without
    // mouse events.
    emit view->doubleClicked(view->model()->index(row, column));
}

void tst_SyncConfigWidget::answerAddress(int address, int *proposed, QString *title)
{
    m_answerer->answerWith(QStringLiteral("address %1").arg(address), [=](QWidget *widget) {
        auto *dialog = qobject_cast<AddSyncMotorDlg *>(widget);
        // Another widget in the dialog's place is recorded and closed, so it cannot block the
        // test, and checkNoFailures() reports it.
        if (!dialog) {
            m_errors << QStringLiteral("expected the address dialog");
            widget->close();
            return true;
        }
        auto *spinBox = child<QSpinBox>(dialog, "spinBox_motorAddr");
        // The proposal is read before the spin box is overwritten, so the caller sees what the
        // dialog offered.
        if (proposed)
            *proposed = spinBox->value();
        if (title)
            *title = dialog->windowTitle();
        // Set after the proposal is read; if the address is refused, the dialog stays open for the
        // next queued answer.
        spinBox->setValue(address);
        clickOk(dialog);
        return true;
    });
}

void tst_SyncConfigWidget::answerStep(int type, int value, int timeoutMS)
{
    m_answerer->answerWith(QStringLiteral("step %1 %2").arg(type).arg(value), [=](QWidget *widget) {
        auto *dialog = qobject_cast<SyncActionDialog *>(widget);
        if (!dialog) {
            m_errors << QStringLiteral("expected the step dialog");
            widget->close();
            return true;
        }
        child<QComboBox>(dialog, "comboBox_selectmodel")->setCurrentIndex(type);
        child<QSpinBox>(dialog, type == 2 ? "spinBox_goto" : "spinBox_move")->setValue(value);
        // The timeout is always written, so a step built here carries the caller's value and never
        // the dialog's default.
        child<QSpinBox>(dialog, "spinBox_timeout")->setValue(timeoutMS);
        clickOk(dialog);
        return true;
    });
}

void tst_SyncConfigWidget::answerPrepare(int operation)
{
    m_answerer->answerWith(QStringLiteral("prepare %1").arg(operation), [=](QWidget *widget) {
        auto *dialog = qobject_cast<SyncPrepareDialog *>(widget);
        if (!dialog) {
            m_errors << QStringLiteral("expected the prepare dialog");
            widget->close();
            return true;
        }
        // Only the combo is set, so operations with fields keep whatever the form starts with.
        child<QComboBox>(dialog, "comboBox_selectoperation")->setCurrentIndex(operation);
        clickOk(dialog);
        return true;
    });
}

void tst_SyncConfigWidget::checkNoFailures()
{
    // Every queued answer must have been used. A leftover means a menu or dialog never appeared.
    QCOMPARE(m_answerer->pendingAnswers(), 0);
    QVERIFY2(m_answerer->failures().isEmpty(), qPrintable(m_answerer->failures().join('\n')));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
}

QString tst_SyncConfigWidget::exampleProject() const
{
    // KB_EXAMPLES_DIR must expand to a string literal, since the path is built by literal
    // concatenation.
    return QStringLiteral(KB_EXAMPLES_DIR "/lockstep/LockstepProject.json");
}

// Presses "保存" and picks fileName in the save dialog; the path chosen.
QString tst_SyncConfigWidget::saveTo(const QString &fileName, bool overwrite, bool report)
{
    // The answers are queued in the order the save shows them: the file dialog, then the overwrite
    // question if asked for, then a report box if asked for.
    const QString path = m_dir->filePath(fileName);
    m_answerer->chooseFile(path);
    if (overwrite)
        m_answerer->pressButton(QMessageBox::Yes);
    if (report)
        m_answerer->accept();
    m_widget->findChild<QPushButton *>(QStringLiteral("pushButton_save"))->click();
    return path;
}

// Motors, prepare rows and steps through the menus and dialogs, as a user
// would build the example project.
void tst_SyncConfigWidget::buildExampleStrategy()
{
    // Motor 3 is added from the prepare table's menu and motor 5 from the step table's, so adding
    // a motor from either table adds it to both.
    m_answerer->triggerMenu(QStringLiteral("添加电机"));
    answerAddress(3);
    openTableMenu(prepareView());
    m_answerer->triggerMenu(QStringLiteral("添加电机"));
    answerAddress(5);
    openTableMenu(stepView());
    // The new prepare row starts with default cells. The double-click then edits row 0 of column
    // 0, motor 3, with operation 4.
    m_answerer->triggerMenu(QStringLiteral("添加准备操作"));
    openTableMenu(prepareView());
    answerPrepare(4);
    doubleClick(prepareView(), 0, 0);
    m_answerer->triggerMenu(QStringLiteral("编辑准备操作"));
    answerPrepare(4);
    // index() takes the row first: row 0, column 1 is motor 5's cell, which the cell menu's edit
    // entry sets to the same operation.
    openTableMenu(prepareView(), prepareModel()->index(0, 1));

    m_answerer->triggerMenu(QStringLiteral("添加同步动作"));
    openTableMenu(stepView());
    m_answerer->triggerMenu(QStringLiteral("添加同步动作"));
    openTableMenu(stepView());
    // Two step rows are added. Motor 3's row 0 becomes a move of 1600 by double-click, and motor
    // 5's row 0 becomes -800 through the cell menu.
    answerStep(1, 1600);
    doubleClick(stepView(), 0, 0);
    m_answerer->triggerMenu(QStringLiteral("编辑同步动作"));
    answerStep(1, -800);
    openTableMenu(stepView(), stepModel()->index(0, 1));
    m_answerer->triggerMenu(QStringLiteral("修改动作"));
    answerStep(2, 0);
    // The row header menu's edit sets every cell of row 1 to a goto 0, giving the rows "1600,
    // -800" and "goto 0, goto 0".
    openHeaderMenu(stepView()->verticalHeader(), 1);
}

// Columns and rows of default cells, straight through the models.
void tst_SyncConfigWidget::setUpMotorsAndRows(const QList<int> &addresses, int stepRows,
                                              int prepareRows)
{
    // Both models get the same addresses in the same order, as the widget keeps them. The cells
    // are the model defaults, and no dialogs are involved.
    for (int address : addresses) {
        stepModel()->appendMotor(address);
        prepareModel()->appendMotor(address);
    }
    for (int r = 0; r < stepRows; ++r)
        stepModel()->appendRow();
    for (int r = 0; r < prepareRows; ++r)
        prepareModel()->appendRow();
}

void tst_SyncConfigWidget::addMotorProposal_data()
{
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<int>("proposed");

    QTest::newRow("empty editor") << QList<int>() << 1;
    // The proposal is the lowest free address: with 1, 2 and 4 taken it is 3, and an empty editor
    // proposes 1.
    QTest::newRow("after 1, 2, 4") << QList<int>{1, 2, 4} << 3;
}

void tst_SyncConfigWidget::addMotorProposal()
{
    QFETCH(QList<int>, addresses);
    QFETCH(int, proposed);

    setUpMotorsAndRows(addresses, 1, 1);
    int shown = 0;
    QString title;
    m_answerer->triggerMenu(QStringLiteral("添加电机"));
    answerAddress(proposed, &shown, &title);
    openTableMenu(stepView());
    checkNoFailures();
    // The first shown modal is the context menu; its text lists the entries, one per line.
    QCOMPARE(m_answerer->shown().at(0).text, QStringLiteral("添加电机\n添加同步动作\n清空"));
    QCOMPARE(shown, proposed);
    QCOMPARE(title, QStringLiteral("添加电机"));
    for (SyncActionDataModel *model : {stepModel(), prepareModel()}) {
        // The new motor is appended after the existing columns in both tables.
        QCOMPARE(model->motorAddrs(), addresses + QList<int>{proposed});
        // cellAt() takes the column first; the new column's only row starts with the default cell.
        QCOMPARE(model->cellAt(addresses.size(), 0), model->defaultCell());
    }
}

void tst_SyncConfigWidget::addMotorCancelled()
{
    setUpMotorsAndRows({1}, 1, 1);
    m_answerer->triggerMenu(QStringLiteral("添加电机"));
    // Cancelling the address dialog must leave both tables' motors unchanged.
    m_answerer->reject();
    openTableMenu(prepareView());
    checkNoFailures();
    QCOMPARE(m_answerer->shown().at(0).text, QStringLiteral("添加电机\n添加准备操作\n清空"));
    QCOMPARE(stepModel()->motorAddrs(), QList<int>{1});
    QCOMPARE(prepareModel()->motorAddrs(), QList<int>{1});
}

void tst_SyncConfigWidget::rowAddedBeforeMotor()
{
    m_answerer->triggerMenu(QStringLiteral("添加同步动作"));
    openTableMenu(stepView());
    checkNoFailures();
    // A row can exist with no motor columns; the vertical header still shows it.
    QCOMPARE(stepModel()->rowCount(), 1);
    QCOMPARE(stepModel()->columnCount(), 0);
    QCOMPARE(stepView()->verticalHeader()->count(), 1);

    m_answerer->triggerMenu(QStringLiteral("添加电机"));
    answerAddress(1);
    openTableMenu(stepView());
    checkNoFailures();
    // Once a motor is added, the earlier step row gets its default cell in the new column. The
    // prepare table gets the motor but no row.
    QCOMPARE(cellNames(stepModel()), QStringLiteral("不动作"));
    QCOMPARE(prepareModel()->rowCount(), 0);
}

void tst_SyncConfigWidget::copyMotor()
{
    buildExampleStrategy();
    checkNoFailures();
    const int before = m_answerer->shown().size();
    // The step table's column header offers no copy.
    m_answerer->reject();
    // Rejects the step header's menu after recording its entries.
    openHeaderMenu(stepView()->horizontalHeader(), 1);
    m_answerer->triggerMenu(QStringLiteral("复制电机"));
    int proposed = 0;
    answerAddress(9, &proposed);
    openHeaderMenu(prepareView()->horizontalHeader(), 1);
    checkNoFailures();
    // The step header's menu has no copy entry, while the prepare header's menu has one.
    QCOMPARE(m_answerer->shown().at(before).text, QStringLiteral("修改电机\n删除电机"));
    QCOMPARE(m_answerer->shown().at(before + 1).text,
             QStringLiteral("复制电机\n修改电机\n删除电机"));
    // With 3 and 5 taken, the copy proposes the lowest free address, 1, and the answer replaces it
    // with 9.
    QCOMPARE(proposed, 1);
    for (SyncActionDataModel *model : {stepModel(), prepareModel()}) {
        QCOMPARE(model->motorAddrs(), (QList<int>{3, 5, 9}));
        QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("9号电机"));
        for (int r = 0; r < model->rowCount(); ++r)
            QCOMPARE(model->cellAt(2, r), model->cellAt(1, r));
    }
    // The expected text shows row 0 and then, after the bar, row 1, with motor 5's cells repeated
    // for motor 9.
    QCOMPARE(cellNames(stepModel()),
             QStringLiteral("正转1600步,反转800步,反转800步|回零点,回零点,回零点"));
}

void tst_SyncConfigWidget::changeAddress_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("shown");

    QTest::newRow("inside the range") << 5 << 5;
    // A column holding 300, from a hand-edited file, is expected to be offered as 247 in the
    // dialog.
    QTest::newRow("from a hand-written file") << 300 << 247;
}

void tst_SyncConfigWidget::changeAddress()
{
    QFETCH(int, address);
    QFETCH(int, shown);

    setUpMotorsAndRows({1, address}, 2, 1);
    // One distinct cell, column 1 row 1, shows that changing the address leaves the cells in
    // place.
    stepModel()->setCells(QJsonObject{{"Name", "x"}}, 1, 1);
    const QString cells = cellNames(stepModel());
    int proposed = 0;
    QString title;
    m_answerer->triggerMenu(QStringLiteral("修改电机"));
    answerAddress(7, &proposed, &title);
    openHeaderMenu(stepView()->horizontalHeader(), 1);
    checkNoFailures();
    QCOMPARE(title, QStringLiteral("修改电机地址"));
    QCOMPARE(proposed, shown);
    QCOMPARE(stepModel()->motorAddrs(), (QList<int>{1, 7}));
    QCOMPARE(prepareModel()->motorAddrs(), (QList<int>{1, 7}));
    QCOMPARE(stepView()->horizontalHeader()->model()->headerData(1, Qt::Horizontal).toString(),
             QStringLiteral("7号电机"));
    QCOMPARE(cellNames(stepModel()), cells);
}

void tst_SyncConfigWidget::takenAddressRefused_data()
{
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<QString>("menu"); // where the menu opens: "table" or "<table> header <column>"
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("address");

    QList<int> all;
    for (int a = 1; a <= 247; ++a)
        all << a;
    // Each row picks an address that another column already holds, so the editor must refuse it.
    QTest::newRow("add motor") << QList<int>{3, 5} << "table"
                               << "添加电机" << 5;
    // All 247 addresses are taken, so even the proposal has nowhere to go and answering 1 is
    // refused.
    QTest::newRow("add motor with every address taken") << all << "table"
                                                        << "添加电机" << 1;
    QTest::newRow("copy motor") << QList<int>{3, 5} << "prepare header 1"
                                << "复制电机" << 3;
    QTest::newRow("change address to another motor's") << QList<int>{3, 5} << "step header 1"
                                                       << "修改电机" << 3;
    // With two columns at 3, keeping 3 for column 0 is still refused, because column 1 holds it.
    QTest::newRow("change address of a repeated one") << QList<int>{3, 3} << "prepare header 0"
                                                      << "修改电机" << 3;
}

// An address that another column holds is refused with a box and the dialog
// stays open; cancelled then, the tables are as they were.
void tst_SyncConfigWidget::takenAddressRefused()
{
    QFETCH(QList<int>, addresses);
    QFETCH(QString, menu);
    QFETCH(QString, entry);
    QFETCH(int, address);

    setUpMotorsAndRows(addresses, 2, 1);
    stepModel()->setCells(QJsonObject{{"Name", "x"}}, 1, 1);
    const Rows steps = stepModel()->rows();
    const Rows prepare = prepareModel()->rows();
    m_answerer->triggerMenu(entry);
    // The queue follows the expected modals: the address dialog, the refusal box, then the
    // reopened dialog, which is cancelled.
    answerAddress(address);
    m_answerer->accept();
    m_answerer->reject();
    if (menu == QLatin1String("table")) {
        openTableMenu(stepView());
    } else {
        QTableView *view = menu.startsWith(QLatin1String("step")) ? stepView() : prepareView();
        openHeaderMenu(view->horizontalHeader(), menu.section(QLatin1Char(' '), 2).toInt());
    }
    checkNoFailures();
    const QList<ModalAnswerer::Shown> shown = m_answerer->shown();
    QCOMPARE(shown.size(), 4); // menu, address dialog, the box, the dialog again
    // The refusal is the third modal shown; the reopened dialog, not a new menu, comes after it.
    QCOMPARE(shown.at(2).title, QStringLiteral("提示"));
    QCOMPARE(shown.at(2).text,
             QStringLiteral("地址%1已被其他电机使用\n请选择其他地址").arg(address));
    QCOMPARE(shown.at(3).className, QStringLiteral("AddSyncMotorDlg"));
    for (SyncActionDataModel *model : {stepModel(), prepareModel()})
        QCOMPARE(model->motorAddrs(), addresses);
    // Steps and prepare rows are compared as wholes, so no cell changed during the refused
    // attempts.
    QCOMPARE(stepModel()->rows(), steps);
    QCOMPARE(prepareModel()->rows(), prepare);
}

void tst_SyncConfigWidget::deleteLastMotor()
{
    buildExampleStrategy();
    // Deleting motor 3's column leaves motor 5 in both tables, with its two step cells.
    m_answerer->triggerMenu(QStringLiteral("删除电机"));
    openHeaderMenu(stepView()->horizontalHeader(), 0);
    checkNoFailures();
    QCOMPARE(stepModel()->motorAddrs(), QList<int>{5});
    QCOMPARE(prepareModel()->motorAddrs(), QList<int>{5});
    QCOMPARE(cellNames(stepModel()), QStringLiteral("反转800步|回零点"));

    m_answerer->triggerMenu(QStringLiteral("删除电机"));
    openHeaderMenu(prepareView()->horizontalHeader(), 0);
    checkNoFailures();
    for (SyncActionDataModel *model : {stepModel(), prepareModel()}) {
        // Deleting the last motor also removes the rows, so both models end with no rows and no
        // columns.
        QCOMPARE(model->columnCount(), 0);
        QCOMPARE(model->rowCount(), 0);
    }
}

void tst_SyncConfigWidget::deleteRows()
{
    buildExampleStrategy();
    // Row 0 is deleted from each table through its row header menu, whose entry names differ per
    // table.
    m_answerer->triggerMenu(QStringLiteral("删除动作"));
    openHeaderMenu(stepView()->verticalHeader(), 0);
    m_answerer->triggerMenu(QStringLiteral("删除操作"));
    openHeaderMenu(prepareView()->verticalHeader(), 0);
    checkNoFailures();
    QCOMPARE(cellNames(stepModel()), QStringLiteral("回零点,回零点"));
    // The prepare table loses its only row but keeps both motor columns.
    QCOMPARE(prepareModel()->rowCount(), 0);
    QCOMPARE(prepareModel()->motorAddrs(), (QList<int>{3, 5}));
}

void tst_SyncConfigWidget::clearBothTables()
{
    buildExampleStrategy();
    // Clearing from the prepare table's menu empties the step table as well.
    m_answerer->triggerMenu(QStringLiteral("清空"));
    openTableMenu(prepareView());
    checkNoFailures();
    for (SyncActionDataModel *model : {stepModel(), prepareModel()}) {
        QCOMPARE(model->columnCount(), 0);
        QCOMPARE(model->rowCount(), 0);
    }
}

void tst_SyncConfigWidget::rowEditSetsEveryCell()
{
    setUpMotorsAndRows({1, 2, 3}, 2, 1);
    m_answerer->triggerMenu(QStringLiteral("修改动作"));
    // The row header edit applies one dialog answer, a goto 0 with a 1000 ms timeout, to every
    // column of row 1.
    answerStep(2, 0, 1000);
    openHeaderMenu(stepView()->verticalHeader(), 1);
    m_answerer->triggerMenu(QStringLiteral("修改操作"));
    answerPrepare(5);
    openHeaderMenu(prepareView()->verticalHeader(), 0);
    checkNoFailures();
    // AllowableError is not set by answerStep; the value of 10 comes from the dialog.
    const QJsonObject gotoZero = jsonObject(R"({"Name": "回零点", "StepType": "Goto",
                                                "TargetPos": 0, "TimeoutMS": 1000,
                                                "AllowableError": 10})");
    for (int c = 0; c < 3; ++c) {
        QCOMPARE(stepModel()->cellAt(c, 1), gotoZero);
        // Row 0 was not edited and keeps the default cell in each column.
        QCOMPARE(stepModel()->cellAt(c, 0), stepModel()->defaultCell());
    }
    QCOMPARE(cellNames(prepareModel()),
             QStringLiteral("设置当前位置为原点,设置当前位置为原点,设置当前位置为原点"));
}

void tst_SyncConfigWidget::buildAndSaveExampleProject()
{
    buildExampleStrategy();
    checkNoFailures();
    const QString path = saveTo(QStringLiteral("SyncStrategy.json"));
    checkNoFailures();
    // The editor's file must match the shipped example project key by key.
    QCOMPARE(readJson(path), readJson(exampleProject()));
    // Guards against both reads failing to empty objects, which would compare equal.
    QVERIFY(!readJson(path).isEmpty());

    // Loaded back, the tables show the same cells.
    const Rows steps = stepModel()->rows();
    const Rows prepare = prepareModel()->rows();
    // Both tables are cleared first, so the loaded cells cannot be left over from the build.
    m_answerer->triggerMenu(QStringLiteral("清空"));
    openTableMenu(stepView());
    m_answerer->chooseFile(path);
    m_widget->findChild<QPushButton *>(QStringLiteral("pushButton_load"))->click();
    checkNoFailures();
    QCOMPARE(stepModel()->motorAddrs(), (QList<int>{3, 5}));
    QCOMPARE(prepareModel()->motorAddrs(), (QList<int>{3, 5}));
    // A loaded cell carries the file's address key, so the key is dropped before comparing with
    // the built cells.
    QCOMPARE(withoutAddresses(stepModel()->rows()), steps);
    QCOMPARE(withoutAddresses(prepareModel()->rows()), prepare);
}

void tst_SyncConfigWidget::exampleProjectLoadsAndSavesUnchanged()
{
    m_answerer->chooseFile(exampleProject());
    m_widget->findChild<QPushButton *>(QStringLiteral("pushButton_load"))->click();
    checkNoFailures();
    // Loading the example gives two step rows and one prepare row over motors 3 and 5.
    QCOMPARE(cellNames(stepModel()), QStringLiteral("正转1600步,反转800步|回零点,回零点"));
    QCOMPARE(cellNames(prepareModel()), QStringLiteral("设置为位置模式,设置为位置模式"));
    QCOMPARE(stepModel()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("5号电机"));

    const QString path = saveTo(QStringLiteral("again.json"));
    checkNoFailures();
    // Loading and saving without edits must reproduce the example file.
    QCOMPARE(readJson(path), readJson(exampleProject()));
}

// A file that already gives one address to two columns (saved before the
// editor refused that) loads with a box and as it was saved: the columns
// take the address's entries in turn. Saved again, the file is unchanged.
void tst_SyncConfigWidget::repeatedAddressLoadsAsSaved()
{
    // Three columns with 4 rows save as 12 step entries, one per cell; two of the columns share
    // address 3.
    setUpMotorsAndRows({3, 3, 5}, 4, 1);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c)
            stepModel()->setCells(QJsonObject{{"Name", QStringLiteral("s%1%2").arg(r).arg(c)},
                                              {"StepType", "None"}},
                                  c, r);
    }
    // Only the second motor 3 column gets a prepare cell, so the two columns of address 3 can be
    // told apart.
    prepareModel()->setCells(QJsonObject{{"Name", "p1"}, {"OperationType", "SaveAsZero"}}, 1, 0);
    const Rows steps = stepModel()->rows();
    const Rows prepare = prepareModel()->rows();
    const QString path = saveTo(QStringLiteral("twice.json"));
    checkNoFailures();
    const QJsonObject saved = readJson(path);
    QCOMPARE(saved.value("SyncSteps").toArray().size(), 12);

    // The second cycle loads a file the editor wrote itself, so the round trip must hold more than
    // once.
    for (int cycle = 0; cycle < 2; ++cycle) {
        m_answerer->triggerMenu(QStringLiteral("清空"));
        openTableMenu(stepView());
        const int before = m_answerer->shown().size();
        m_answerer->chooseFile(path);
        // Accepts the box that warns about the repeated address.
        m_answerer->accept();
        m_widget->findChild<QPushButton *>(QStringLiteral("pushButton_load"))->click();
        for (SyncActionDataModel *model : {stepModel(), prepareModel()})
            QCOMPARE(model->motorAddrs(), (QList<int>{3, 3, 5}));
        QCOMPARE(withoutAddresses(stepModel()->rows()), steps);
        QCOMPARE(withoutAddresses(prepareModel()->rows()), prepare);
        checkNoFailures();
        // Two modals per load: the file dialog and the box.
        QCOMPARE(m_answerer->shown().size(), before + 2);
        QCOMPARE(m_answerer->shown().last().title, QStringLiteral("提示"));
        QCOMPARE(m_answerer->shown().last().text,
                 QStringLiteral("配置文件中有多个电机使用地址3\n请修改电机地址"));
        // The file exists from the first save, so the overwrite question is answered Yes.
        saveTo(QStringLiteral("twice.json"), true);
        checkNoFailures();
        QCOMPARE(readJson(path), saved);
    }
}

void tst_SyncConfigWidget::everyCellTheEditorWritesRuns_data()
{
    QTest::addColumn<QStringList>("prepareRows"); // as preparedCell(); "default": never edited
    QTest::addColumn<QStringList>("stepRows"); // as steppedCell(); "default": never edited
    QTest::addColumn<QStringList>("operations"); // what the run builds for each motor
    QTest::addColumn<QStringList>("steps"); // the steps it runs for each motor

    // Nine prepare rows give seven operations, because "none" and "default" build none. The
    // "default" step row runs as "none".
    QTest::newRow("every operation and step the dialogs build")
            << QStringList{"none",     "param", "param4", "word",   "microstep",
                           "position", "home",  "zero",   "default"}
            << QStringList{"none",     "move 1600",     "move -99999999", "goto 0",
                           "goto -20", "goto 99999999", "default"}
            << QStringList{"param 255/1/255", "param 1/4/0", "word 7", "param 26/2/4",
                           "param 57/2/1",    "home",        "zero"}
            << QStringList{"none",          "move 1600", "move -99999999", "goto 0", "goto -20",
                           "goto 99999999", "none"};
    // No prepare rows at all must still save and run.
    QTest::newRow("no prepare row")
            << QStringList() << QStringList{"move 5"} << QStringList() << QStringList{"move 5"};
    QTest::newRow("cells never edited") << QStringList{"default"} << QStringList{"default"}
                                        << QStringList() << QStringList{"none"};
}

// Whatever the editor's dialogs build, saved with "保存", is a project the
// run takes as it is, and "加载" shows it again without a word.
void tst_SyncConfigWidget::everyCellTheEditorWritesRuns()
{
    QFETCH(QStringList, prepareRows);
    QFETCH(QStringList, stepRows);
    QFETCH(QStringList, operations);
    QFETCH(QStringList, steps);

    // Both motors get one row per listed cell, in both tables.
    setUpMotorsAndRows({3, 5}, stepRows.size(), prepareRows.size());
    for (int r = 0; r < prepareRows.size(); ++r) {
        // Column -1 writes the cell into every motor column of the row, so both motors share each
        // row.
        if (prepareRows.at(r) != QLatin1String("default"))
            prepareModel()->setCells(preparedCell(prepareRows.at(r)), -1, r);
    }
    for (int r = 0; r < stepRows.size(); ++r) {
        if (stepRows.at(r) != QLatin1String("default"))
            stepModel()->setCells(steppedCell(stepRows.at(r)), -1, r);
    }
    const Rows stepCells = stepModel()->rows();
    const Rows prepareCells = prepareModel()->rows();
    const QString path = saveTo(QStringLiteral("editor.json"));
    checkNoFailures();

    // The run's own loader must accept the file and report no problem lines.
    SyncControlThread run;
    QStringList refusal;
    QVERIFY2(run.loadAcceptedConfigFile(path, &refusal), qPrintable(refusal.join('\n')));
    QCOMPARE(refusal, QStringList());
    const SyncMotorGroup *group = run.getGroup();
    QCOMPARE(group->getMotors().keys(), (QList<int>{3, 5}));
    QCOMPARE(group->getName(), QStringLiteral("电机同步组"));
    // Each motor must carry the group's default name pattern and the same operations and steps,
    // since every row was set for all columns.
    for (const SyncMotor *motor : group->getMotors()) {
        QCOMPARE(motor->getName(), QStringLiteral("%1号电机").arg(motor->getAddr()));
        QCOMPARE(builtOperations(motor), operations);
        QCOMPARE(builtSteps(motor), steps);
    }

    // Clearing through the models avoids menus, so the only modal left in this part is the file
    // dialog.
    stepModel()->clearTable();
    prepareModel()->clearTable();
    const int before = m_answerer->shown().size();
    m_answerer->chooseFile(path);
    m_widget->findChild<QPushButton *>(QStringLiteral("pushButton_load"))->click();
    checkNoFailures();
    // A file the editor wrote must load without any box.
    QCOMPARE(m_answerer->shown().size(), before + 1); // the file dialog, no box
    for (SyncActionDataModel *model : {stepModel(), prepareModel()})
        QCOMPARE(model->motorAddrs(), (QList<int>{3, 5}));
    QCOMPARE(withoutAddresses(stepModel()->rows()), stepCells);
    QCOMPARE(withoutAddresses(prepareModel()->rows()), prepareCells);
}

void tst_SyncConfigWidget::loadNamesWhatTheRunRefuses_data()
{
    QTest::addColumn<QByteArray>("project");
    QTest::addColumn<QString>("box"); // empty: no box

    // The range text shared by every integer field of a step in the expected lines.
    const QString range = QStringLiteral("无效(应为-2147483648~2147483647的整数)");
    // Steps are counted per motor, not through the file: entry b is motor 5's first step, c is
    // motor 3's second and d is motor 5's second.
    QTest::newRow("values the run refuses")
            << QByteArray(R"({
        "MotorList": [{"Addr": 3}, {"Addr": 5}],
        "PrepareOperations": [],
        "SyncSteps": [
            {"MotorAddrs": "3", "StepType": "Goto", "TargetPos": 150, "Name": "a"},
            {"MotorAddrs": "5", "StepType": "Move", "MoveSteps": 2.5, "Name": "b"},
            {"MotorAddrs": "3", "StepType": "Goto", "TargetPos": "3000", "Name": "c"},
            {"MotorAddrs": "5", "StepType": "None", "TimeoutMS": 3000000000, "Name": "d"}]
    })")
            << QStringLiteral("5号电机第1步的MoveSteps值2.5%1\n"
                              "3号电机第2步的TargetPos值\"3000\"%1\n"
                              "5号电机第2步的TimeoutMS值3000000000%1\n"
                              "请修改同步动作")
                       .arg(range);
    // The editor gives the two columns of address 3 the entries in turn, so both a and c are step
    // 1 of a column of motor 3. The box therefore names step 1 twice.
    QTest::newRow("a repeated address and a refused value")
            << QByteArray(R"({
        "MotorList": [{"Addr": 3}, {"Addr": 5}, {"Addr": 3}],
        "PrepareOperations": [],
        "SyncSteps": [
            {"MotorAddrs": "3", "StepType": "Move", "MoveSteps": -2147483649, "Name": "a"},
            {"MotorAddrs": "5", "StepType": "None", "Name": "b"},
            {"MotorAddrs": "3", "StepType": "None", "AllowableError": null, "Name": "c"}]
    })")
            << QStringLiteral("配置文件中有多个电机使用地址3\n请修改电机地址\n\n"
                              "3号电机第1步的MoveSteps值-2147483649%1\n"
                              "3号电机第1步的AllowableError值null%1\n"
                              "请修改同步动作")
                       .arg(range);
    // What the run's operation factory does not build; "None" and a cell
    // without a type name no operation.
    QTest::newRow("prepare operations the run does not build")
            << QByteArray(R"({
        "MotorList": [{"Addr": 3}, {"Addr": 5}],
        "PrepareOperations": [
            {"MotorAddrs": "3", "OperationType": "WriteMotorParam", "Name": "s",
             "ParamId": 16, "ParamBytes": 2, "ParamVal": "100"},
            {"MotorAddrs": "5", "OperationType": "None", "Name": "无操作"},
            {"MotorAddrs": "3", "OperationType": "SaveAsHome", "Name": "h"},
            {"MotorAddrs": "5", "OperationType": "MotorFly", "Name": "f"},
            {"MotorAddrs": "3", "Name": "no type"},
            {"MotorAddrs": "5", "OperationType": "WriteMotorParam", "Name": "w",
             "ParamId": 16, "ParamBytes": 8, "ParamVal": 1},
            {"MotorAddrs": "3", "OperationType": "WriteMotorParam", "Name": "p",
             "ParamId": 300, "ParamBytes": 2, "ParamVal": 70000},
            {"MotorAddrs": "5", "OperationType": "WriteMotorParam", "Name": "q",
             "ParamId": 300, "ParamBytes": 2, "ParamVal": 65535},
            {"MotorAddrs": "3", "OperationType": "WriteMotorParam", "Name": "n"}],
        "SyncSteps": [{"MotorAddrs": "3,5", "StepType": "None", "Name": "a"}]
    })")
            << QStringLiteral("3号电机第1个准备操作\"WriteMotorParam\"的ParamVal值\"100\"无效"
                              "(应为-32768~65535的整数)\n"
                              "5号电机第2个准备操作\"MotorFly\"无效，无法创建\n"
                              "5号电机第3个准备操作\"WriteMotorParam\"的ParamBytes值8无效"
                              "(应为1~4的整数)\n"
                              "3号电机第4个准备操作\"WriteMotorParam\"的ParamVal值70000无效"
                              "(应为-32768~65535的整数)\n"
                              "3号电机第5个准备操作\"WriteMotorParam\"缺少ParamId值\n"
                              "请修改准备操作");
    // Entries that give no motor address; the entries that do are counted
    // as repeats among themselves only.
    QTest::newRow("motor addresses the run refuses")
            << QByteArray(R"({
        "MotorList": [{"Addr": "3"}, {"Addr": 1}, {"Addr": 2.5}, {"Addr": 247}, {"Name": "x"},
                      {"Addr": 248}, {"Addr": 0}, 7, {"Addr": "3"}, {"Addr": 1}],
        "PrepareOperations": [],
        "SyncSteps": [{"MotorAddrs": "1,247", "StepType": "None", "Name": "a"}]
    })")
            << QStringLiteral("配置文件中第1个电机的地址\"3\"%1\n"
                              "配置文件中第3个电机的地址2.5%1\n"
                              "配置文件中第5个电机缺少Addr值\n"
                              "配置文件中第6个电机的地址248%1\n"
                              "配置文件中第7个电机的地址0%1\n"
                              "配置文件中第8个电机7无效(应为含Addr的对象)\n"
                              "配置文件中第9个电机的地址\"3\"%1\n"
                              "配置文件中有多个电机使用地址1\n"
                              "请修改电机地址")
                       .arg(QStringLiteral("无效(应为1-247的整数)"));
    // Each of these steps would be left out of its motor's steps, or run
    // without the motion it names.
    QTest::newRow("steps without their type or target")
            << QByteArray(R"({
        "MotorList": [{"Addr": 3}, {"Addr": 5}],
        "PrepareOperations": [],
        "SyncSteps": [
            {"MotorAddrs": "3", "StepType": "Move", "MoveSteps": 100, "Name": "a"},
            {"MotorAddrs": "5", "StepType": "Move", "Name": "b"},
            {"MotorAddrs": "3", "StepType": "Goto", "Name": "c"},
            {"MotorAddrs": "5", "StepType": "Goto", "TargetPos": 0, "MoveSteps": "x", "Name": "d"},
            {"MotorAddrs": "3", "Name": "e"},
            {"MotorAddrs": "5", "StepType": "Jump", "Name": "f"},
            {"MotorAddrs": "3", "StepType": "Move", "TargetPos": 5, "Name": "g"},
            {"MotorAddrs": "5", "StepType": "Goto", "MoveSteps": 5, "Name": "h"}]
    })")
            << QStringLiteral(
                       "5号电机第1步缺少MoveSteps值\n"
                       "3号电机第2步缺少TargetPos值\n"
                       "5号电机第2步的MoveSteps值\"x\"%1\n"
                       "3号电机第3步缺少StepType值\n"
                       "5号电机第3步的StepType值\"Jump\"无效(应为\"None\"、\"Move\"或\"Goto\")\n"
                       "3号电机第4步缺少MoveSteps值\n"
                       "5号电机第4步缺少TargetPos值\n"
                       "请修改同步动作")
                       .arg(range);
    // The editor opens it to be completed; a save writes the missing
    // section. The run refuses it as a whole, without naming entries.
    QTest::newRow("a section missing") << QByteArray(R"({
        "MotorList": [{"Addr": 3}],
        "SyncSteps": [{"MotorAddrs": "3", "StepType": "None", "Name": "a"}]
    })") << QString();
    // The int limits and a zero timeout are all accepted, so no box appears.
    QTest::newRow("the largest and smallest values") << QByteArray(R"({
        "MotorList": [{"Addr": 3}, {"Addr": 5}],
        "PrepareOperations": [],
        "SyncSteps": [
            {"MotorAddrs": "3", "StepType": "Move", "MoveSteps": 2147483647, "TimeoutMS": 0},
            {"MotorAddrs": "5", "StepType": "Goto", "TargetPos": -2147483648,
             "AllowableError": 2147483647}]
    })") << QString();
}

// The editor loads such a file as it is written, so it can be mended, and
// names every value that the run would refuse: motor, step and key, and the
// prepare operations the run would not build. The run refuses it for the
// same entries in the same words.
void tst_SyncConfigWidget::loadNamesWhatTheRunRefuses()
{
    QFETCH(QByteArray, project);
    QFETCH(QString, box);

    const QString path = m_dir->filePath(QStringLiteral("values.json"));
    QVERIFY(writeBytes(path, project));
    m_answerer->chooseFile(path);
    // Only a file with problems shows a box, which is then accepted.
    if (!box.isEmpty())
        m_answerer->accept();
    m_widget->findChild<QPushButton *>(QStringLiteral("pushButton_load"))->click();
    checkNoFailures();
    const QList<ModalAnswerer::Shown> shown = m_answerer->shown();
    // One modal for the file dialog, plus the box when one is expected.
    QCOMPARE(shown.size(), box.isEmpty() ? 1 : 2);
    if (!box.isEmpty()) {
        QCOMPARE(shown.at(1).title, QStringLiteral("提示"));
        QCOMPARE(shown.at(1).text, box);
    }
    // Every entry stands in the tables as written.
    const QJsonArray entries =
            QJsonDocument::fromJson(project).object().value("SyncSteps").toArray();
    QStringList cells;
    for (int r = 0; r < stepModel()->rowCount(); ++r) {
        for (int c = 0; c < stepModel()->columnCount(); ++c)
            cells << QString::fromUtf8(
                    QJsonDocument(stepModel()->cellAt(c, r)).toJson(QJsonDocument::Compact));
    }
    for (const QJsonValue &entry : entries) {
        const QString text =
                QString::fromUtf8(QJsonDocument(entry.toObject()).toJson(QJsonDocument::Compact));
        QVERIFY2(cells.contains(text), qPrintable(text));
    }

    if (box.isEmpty())
        return;
    // A fresh run loads the same object and its log lines are collected as the refusal.
    SyncControlThread run;
    QStringList refusal;
    connect(run.getGroup(), &SyncMotorGroup::newLog, this,
            [&refusal](const QString &, const QString &text) { refusal << text; });
    QVERIFY(!run.getGroup()->loadFromJson(QJsonDocument::fromJson(project).object()));
    QStringList named;
    // SkipEmptyParts drops the blank lines between blocks, and the request lines are dropped too,
    // leaving one line per named problem.
    for (const QString &line : box.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QStringLiteral("请修改")))
            named << line;
    }
    // Two motors of one address are one motor to the run: it counts their
    // steps together.
    if (box.startsWith(QStringLiteral("配置文件中有多个电机")))
        return;
    // Sorted, because only the set of lines must match and not their order.
    refusal.sort();
    named.sort();
    QCOMPARE(refusal, named);
}

void tst_SyncConfigWidget::loadListsTheFirstProblems_data()
{
    QTest::addColumn<int>("badAddresses"); // motor entries with an address above 247
    QTest::addColumn<int>("badSteps"); // steps of motor 3 with a time-out that is text
    QTest::addColumn<int>("badOperations"); // prepare entries of motor 3 too wide for 2 bytes
    QTest::addColumn<QString>("box");

    // A block is its problem lines followed by the request that closes it.
    const auto block = [](const QStringList &lines, const char *request) {
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + QString::fromUtf8(request);
    };
    const auto omitted = [](int n) {
        return QStringLiteral("……另有%1个问题未列出，详见运行日志").arg(n);
    };
    const QString gap = QStringLiteral("\n\n");
    // 2 + 5 + 3 makes ten problems, exactly what the box lists, so nothing is counted as omitted.
    QTest::newRow("ten, all listed") << 2 << 5 << 3
                                     << block(addressProblems(2), "请修改电机地址") + gap +
                    block(timeoutProblems(5), "请修改同步动作") + gap +
                    block(widthProblems(3), "请修改准备操作");
    // With 4 bad operations there are eleven problems: the first ten fill the box and the last
    // width problem is counted as 1 omitted.
    QTest::newRow("eleven, the last left out") << 2 << 5 << 4
                                               << block(addressProblems(2), "请修改电机地址") +
                    gap + block(timeoutProblems(5), "请修改同步动作") + gap +
                    block(widthProblems(3), "请修改准备操作") + gap + omitted(1);
    // Twelve bad addresses: ten are listed, and the other two plus three steps and one operation
    // are counted, 2 + 3 + 1 = 6.
    QTest::newRow("the first kind fills the box")
            << 12 << 3 << 1 << block(addressProblems(10), "请修改电机地址") + gap + omitted(6);
    // Fifty bad steps: ten are listed and 40 are counted.
    QTest::newRow("fifty steps") << 0 << 50 << 0
                                 << block(timeoutProblems(10), "请修改同步动作") + gap +
                    omitted(40);
}

// However many entries the run would refuse, the box stays small enough to
// read and to answer: it lists the first ten, in the order of the tables,
// and counts the others; all of them then go to the run log.
void tst_SyncConfigWidget::loadListsTheFirstProblems()
{
    QFETCH(int, badAddresses);
    QFETCH(int, badSteps);
    QFETCH(int, badOperations);
    QFETCH(QString, box);

    // Address 3 comes first and is valid, so the bad addresses follow as entries 2, 3, and so on.
    QJsonArray motors{QJsonObject{{"Addr", 3}}};
    for (int i = 1; i <= badAddresses; ++i)
        motors.append(QJsonObject{{"Addr", 247 + i}});
    QJsonArray stepEntries;
    for (int i = 1; i <= badSteps; ++i)
        stepEntries.append(
                QJsonObject{{"MotorAddrs", "3"}, {"StepType", "None"}, {"TimeoutMS", "x"}});
    // A valid step follows the bad ones.
    stepEntries.append(QJsonObject{{"MotorAddrs", "3"}, {"StepType", "None"}});
    QJsonArray prepare;
    for (int i = 1; i <= badOperations; ++i)
        prepare.append(QJsonObject{{"MotorAddrs", "3"},
                                   {"OperationType", "WriteMotorParam"},
                                   {"ParamId", 16},
                                   {"ParamBytes", 2},
                                   {"ParamVal", 70000}});
    const QJsonObject project{
            {"MotorList", motors}, {"PrepareOperations", prepare}, {"SyncSteps", stepEntries}};
    const QString path = m_dir->filePath(QStringLiteral("many.json"));
    QVERIFY(writeBytes(path, QJsonDocument(project).toJson()));
    takeRunLogEntries(QString(), 0); // the run log empty

    m_answerer->chooseFile(path);
    m_answerer->accept();
    m_widget->findChild<QPushButton *>(QStringLiteral("pushButton_load"))->click();
    checkNoFailures();
    QCOMPARE(m_answerer->shown().size(), 2);
    QCOMPARE(m_answerer->shown().at(1).title, QStringLiteral("提示"));
    QCOMPARE(m_answerer->shown().at(1).text, box);
    const QStringList all = addressProblems(badAddresses) + timeoutProblems(badSteps) +
            widthProblems(badOperations);
    // The run log is expected to get every problem, as warnings from the widget, only when there
    // are more than ten; with ten or fewer it must stay empty.
    QCOMPARE(takeRunLogEntries(QStringLiteral("SyncConfigWidget"), RunLogTableModel::Warning),
             all.size() > 10 ? all : QStringList());
}

void tst_SyncConfigWidget::loadShowsValuesAsWritten_data()
{
    QTest::addColumn<QByteArray>("project");
    QTest::addColumn<QString>("box");

    QTest::newRow("a tag in an address")
            << QByteArray(R"({
        "MotorList": [{"Addr": "<b>3</b>"}], "PrepareOperations": [],
        "SyncSteps": [{"MotorAddrs": "3", "StepType": "None"}]})")
            << QStringLiteral("配置文件中第1个电机的地址\"<b>3</b>\"无效"
                              "(应为1-247的整数)\n请修改电机地址");
    QTest::newRow("an entity in a step type")
            << QByteArray(R"({
        "MotorList": [{"Addr": 3}], "PrepareOperations": [],
        "SyncSteps": [{"MotorAddrs": "3", "StepType": "&lt;Move&gt;"}]})")
            << QStringLiteral("3号电机第1步的StepType值\"&lt;Move&gt;\"无效"
                              "(应为\"None\"、\"Move\"或\"Goto\")\n"
                              "请修改同步动作");
}

// The box quotes the file's values as they are written, also those that
// look like markup: taken for rich text, the box would run its lines together
// and show the values changed.
void tst_SyncConfigWidget::loadShowsValuesAsWritten()
{
    QFETCH(QByteArray, project);
    QFETCH(QString, box);

    const QString path = m_dir->filePath(QStringLiteral("markup.json"));
    QVERIFY(writeBytes(path, project));
    // Starts as AutoText, so if the box is never answered here the final comparison still fails.
    Qt::TextFormat format = Qt::AutoText;
    m_answerer->chooseFile(path);
    m_answerer->answerWith(QStringLiteral("the box"), [this, &format](QWidget *widget) {
        auto *messageBox = qobject_cast<QMessageBox *>(widget);
        if (!messageBox) {
            m_errors << QStringLiteral("expected the box");
            widget->close();
            return true;
        }
        // The box's text format is read before it is closed.
        format = messageBox->textFormat();
        messageBox->button(QMessageBox::Ok)->click();
        return true;
    });
    m_widget->findChild<QPushButton *>(QStringLiteral("pushButton_load"))->click();
    checkNoFailures();
    QCOMPARE(m_answerer->shown().size(), 2);
    QCOMPARE(m_answerer->shown().at(1).text, box);
    // Confirms that the expected text would be taken for rich text under AutoText, so the
    // PlainText check below has something to prove.
    QVERIFY(Qt::mightBeRichText(box)); // as the box would take it by itself
    QCOMPARE(format, Qt::PlainText);
}

// A motor whose address is written as text: the run refuses it, the editor
// names it and shows the motor's cells in its column, and a save writes the
// address as the number that the run takes, with those cells.
void tst_SyncConfigWidget::addressAsTextMendedBySaving()
{
    const QString path = m_dir->filePath(QStringLiteral("text.json"));
    QVERIFY(writeBytes(path, R"({
        "Name": "电机同步组",
        "MotorList": [{"Addr": "3", "Name": "3号电机"}, {"Addr": 5, "Name": "5号电机"}],
        "PrepareOperations": [{"MotorAddrs": "3", "OperationType": "SaveAsZero", "Name": "z"}],
        "SyncSteps": [
            {"MotorAddrs": "3", "StepType": "Move", "MoveSteps": 100, "Name": "m"},
            {"MotorAddrs": "5", "StepType": "Move", "MoveSteps": 200, "Name": "n"}]
    })"));
    m_answerer->chooseFile(path);
    m_answerer->accept();
    m_widget->findChild<QPushButton *>(QStringLiteral("pushButton_load"))->click();
    checkNoFailures();
    QCOMPARE(m_answerer->shown().size(), 2);
    QCOMPARE(m_answerer->shown().at(1).text,
             QStringLiteral("配置文件中第1个电机的地址\"3\"无效(应为1-247的整数)\n请修改电机地址"));
    // The column keeps address 3 even though the file wrote it as text.
    QCOMPARE(stepModel()->motorAddrs(), (QList<int>{3, 5}));
    QCOMPARE(cellNames(stepModel()), QStringLiteral("m,n"));
    // Motor 5 had no prepare entry, so its cell in the one prepare row is the default no-operation
    // cell.
    QCOMPARE(cellNames(prepareModel()), QStringLiteral("z,无操作"));

    const QString saved = saveTo(QStringLiteral("mended.json"));
    checkNoFailures();
    // The save writes the address as the number 3 and writes motor 5's default prepare cell as a
    // full entry.
    QCOMPARE(readJson(saved), jsonObject(R"({
        "Name": "电机同步组",
        "MotorList": [{"Addr": 3, "Name": "3号电机"}, {"Addr": 5, "Name": "5号电机"}],
        "PrepareOperations": [
            {"MotorAddrs": "3", "OperationType": "SaveAsZero", "Name": "z"},
            {"MotorAddrs": "5", "OperationType": "None", "Name": "无操作"}],
        "SyncSteps": [
            {"MotorAddrs": "3", "StepType": "Move", "MoveSteps": 100, "Name": "m"},
            {"MotorAddrs": "5", "StepType": "Move", "MoveSteps": 200, "Name": "n"}]
    })"));
    SyncControlThread run;
    QStringList refusal;
    // The mended file must load in the run, with motor 3's step and operation.
    QVERIFY2(run.loadAcceptedConfigFile(saved, &refusal), qPrintable(refusal.join('\n')));
    const SyncMotor *motor3 = run.getGroup()->getMotor(3);
    QVERIFY(motor3);
    QCOMPARE(builtSteps(motor3), QStringList{"move 100"});
    QCOMPARE(builtOperations(motor3), QStringList{"zero"});
}

// Values the run accepts but the dialogs' fields cannot show: opening each
// cell and pressing OK changes nothing, so the drives get what the file said.
void tst_SyncConfigWidget::cellsOpenedAndAcceptedSaveUnchanged()
{
    const QString path = m_dir->filePath(QStringLiteral("wide.json"));
    QVERIFY(writeBytes(path, R"({
        "Name": "电机同步组",
        "MotorList": [{"Addr": 3, "Name": "3号电机"}],
        "PrepareOperations": [
            {"MotorAddrs": "3", "OperationType": "WriteMotorParam", "Name": "最大速度1000",
             "ParamId": 16, "ParamBytes": 2, "ParamVal": 1000}],
        "SyncSteps": [
            {"MotorAddrs": "3", "StepType": "Goto", "Name": "转动到150000000",
             "TargetPos": 150000000, "TimeoutMS": 10000, "AllowableError": 200},
            {"MotorAddrs": "3", "StepType": "Move", "Name": "反转2147483647步",
             "MoveSteps": -2147483647, "TimeoutMS": 1000, "AllowableError": 10}]
    })"));
    m_answerer->chooseFile(path);
    m_widget->findChild<QPushButton *>(QStringLiteral("pushButton_load"))->click();
    checkNoFailures();
    // Queues an answer that clicks Ok without touching any field, as a user who opens a cell and
    // confirms it.
    const auto untouchedOk = [this](const QString &what) {
        m_answerer->answerWith(what, [](QWidget *dialog) {
            clickOk(dialog);
            return true;
        });
    };
    untouchedOk(QStringLiteral("prepare cell"));
    doubleClick(prepareView(), 0, 0);
    // Both step rows of the single motor column are opened in turn.
    for (int row = 0; row < 2; ++row) {
        untouchedOk(QStringLiteral("step cell %1").arg(row));
        doubleClick(stepView(), row, 0);
    }
    checkNoFailures();
    // The save must match the hand-written file exactly, so opening and confirming the dialogs
    // changed no value.
    QCOMPARE(readJson(saveTo(QStringLiteral("again.json"))), readJson(path));
    checkNoFailures();
}

void tst_SyncConfigWidget::cancelledLoadKeepsTables()
{
    buildExampleStrategy();
    const Rows steps = stepModel()->rows();
    const Rows prepare = prepareModel()->rows();
    const int before = m_answerer->shown().size();
    // Rejects the file dialog, so the load ends there.
    m_answerer->reject();
    m_widget->findChild<QPushButton *>(QStringLiteral("pushButton_load"))->click();
    checkNoFailures();
    QCOMPARE(m_answerer->shown().size(), before + 1); // the file dialog, nothing after it
    QCOMPARE(stepModel()->rows(), steps);
    QCOMPARE(prepareModel()->rows(), prepare);
    QCOMPARE(stepModel()->motorAddrs(), (QList<int>{3, 5}));
}

void tst_SyncConfigWidget::invalidLoadKeepsTables_data()
{
    QTest::addColumn<QByteArray>("contents");

    QTest::newRow("not JSON") << QByteArray("MotorList = 3, 5");
    // The first 200 bytes of the example project, which leave its JSON unfinished.
    QTest::newRow("cut short") << readBytes(exampleProject()).left(200);
    QTest::newRow("JSON array") << QByteArray(R"([{"Addr": 3}])");
    QTest::newRow("empty file") << QByteArray();
    // The length is given because the bytes contain a zero, which would otherwise end the array
    // early.
    QTest::newRow("binary") << QByteArray("\xff\xfe\x00\x01", 4);
    // Some other file of the program's: no section of a project at all.
    QTest::newRow("an object of no project")
            << QByteArray(R"({"ModbusDev": {"Type": 0, "Baud": 9600}, "Name": "x"})");
    QTest::newRow("an empty object") << QByteArray("{}");
}

void tst_SyncConfigWidget::invalidLoadKeepsTables()
{
    QFETCH(QByteArray, contents);

    buildExampleStrategy();
    const Rows steps = stepModel()->rows();
    const Rows prepare = prepareModel()->rows();
    const QString path = m_dir->filePath(QStringLiteral("bad.json"));
    QVERIFY(writeBytes(path, contents));
    const int before = m_answerer->shown().size();
    m_answerer->chooseFile(path);
    m_answerer->accept();
    m_widget->findChild<QPushButton *>(QStringLiteral("pushButton_load"))->click();
    checkNoFailures();
    const QList<ModalAnswerer::Shown> shown = m_answerer->shown().mid(before);
    // Two modals: the file dialog and the error box.
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(1).title, QStringLiteral("提示"));
    QCOMPARE(shown.at(1).text, QStringLiteral("您选择的配置文件有误\n请重新选择"));
    // The tables built before the load are unchanged.
    QCOMPARE(stepModel()->rows(), steps);
    QCOMPARE(prepareModel()->rows(), prepare);
    QCOMPARE(stepModel()->motorAddrs(), (QList<int>{3, 5}));
}

void tst_SyncConfigWidget::saveWithNothingToSave_data()
{
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<int>("rows");

    QTest::newRow("empty editor") << QList<int>() << 0;
    QTest::newRow("motors without rows") << QList<int>{1, 2} << 0;
    QTest::newRow("rows without motors") << QList<int>() << 2;
}

void tst_SyncConfigWidget::saveWithNothingToSave()
{
    QFETCH(QList<int>, addresses);
    QFETCH(int, rows);

    // The same row count goes to both tables, so "rows without motors" has two rows in each.
    setUpMotorsAndRows(addresses, rows, rows);
    m_answerer->accept();
    m_widget->findChild<QPushButton *>(QStringLiteral("pushButton_save"))->click();
    checkNoFailures();
    // The box comes before any file dialog, so no file chooser is shown.
    QCOMPARE(m_answerer->shown().size(), 1); // no file dialog
    QCOMPARE(m_answerer->shown().at(0).className, QStringLiteral("QMessageBox"));
    QCOMPARE(m_answerer->shown().at(0).title, QStringLiteral("提示"));
    QCOMPARE(m_answerer->shown().at(0).text, QStringLiteral("同步动作组为空"));
    // The working directory holds no files afterwards.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
}

void tst_SyncConfigWidget::saveWithPrepareRowOnly()
{
    // Unlike motors without rows, one prepare row is enough for a save, which writes an empty step
    // list.
    setUpMotorsAndRows({2, 4}, 0, 1);
    const QString path = saveTo(QStringLiteral("prepare.json"));
    checkNoFailures();
    QCOMPARE(readJson(path), jsonObject(R"({
        "Name": "电机同步组",
        "MotorList": [{"Addr": 2, "Name": "2号电机"}, {"Addr": 4, "Name": "4号电机"}],
        "PrepareOperations": [
            {"Name": "无操作", "OperationType": "None", "MotorAddrs": "2"},
            {"Name": "无操作", "OperationType": "None", "MotorAddrs": "4"}],
        "SyncSteps": []
    })"));
}

// A write that fails half-way: the file size limit stops it after a few
// bytes, as a full disk would. The old file must survive whole.
void tst_SyncConfigWidget::failedSaveKeepsOldFile()
{
    buildExampleStrategy();
    const QString path = m_dir->filePath(QStringLiteral("old.json"));
    // The old file differs from what the editor will write, so surviving whole can be told apart
    // from being rewritten.
    const QByteArray old = readBytes(exampleProject()).replace("1600", "1200");
    QVERIFY(writeBytes(path, old));

    struct rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Copies the current limits so that only the soft limit drops to 512 bytes and the hard limit
    // stays as it was.
    struct rlimit limited = saved;
    limited.rlim_cur = 512;
    // Going over the file size limit raises SIGXFSZ, which would end the process. Ignored, the
    // write fails with EFBIG instead, whose message is "File too large".
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int before = m_answerer->shown().size();
    // The overwrite question is answered Yes and the failure report is accepted.
    saveTo(QStringLiteral("old.json"), true, true);
    // The limit and handler are restored before any check, so a failing check cannot leave them in
    // force.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    checkNoFailures();
    const QList<ModalAnswerer::Shown> shown = m_answerer->shown().mid(before);
    // The report is the third modal and must name the file and the system's error text.
    QCOMPARE(shown.size(), 3); // file dialog, overwrite question, the report
    QCOMPARE(shown.at(2).title, QStringLiteral("提示"));
    QVERIFY2(shown.at(2).text.contains(path) && shown.at(2).text.contains("File too large"),
             qPrintable(shown.at(2).text));
    QCOMPARE(readBytes(path), old);
    // The directory holds only the old file, so the failed save left no partial file beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"old.json"});

    // With room again the same save goes through.
    saveTo(QStringLiteral("old.json"), true);
    checkNoFailures();
    // The same strategy saved without the limit must match the example project.
    QCOMPARE(readJson(path), readJson(exampleProject()));
}

// Creates the application and runs every test slot. The moc include that follows is needed because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(tst_SyncConfigWidget)
#include "tst_syncconfigwidget.moc"
