// The parameter page offscreen: its form, the commands behind its buttons,
// the backup dialogs, the copy menu and the splitter. The page works on the
// shipped index and ParameterConfig2.json; requests are recorded from
// ReadySend and replies fed back by hand. Dialogs and menus are answered by
// ModalAnswerer.
#include "hardwarecode.h"

#include <abstracttunebook.h>
#include <algorithm.h>
#include <devgrove.h>
#include <fieldlink.h>
#include <kmcomplexbutton.h>
#include <modalanswerer.h>
#include <parametermanager.h>
#include <parameterwidget.h>
#include <qttreepropertybrowser.h>
#include <qtvariantproperty.h>

#include <QFileDialog>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// Runs each test on a fresh page inside a temporary working folder holding copies of the index and
// one parameter file, with a QSignalSpy recording every frame the page emits. sent() drains that
// spy as hex strings, so each check sees only the frames since the previous call. answerReads()
// turns recorded read requests into replies whose value is the register number, which is why
// expected values such as 13 for register 13 can be written down. Dialog and menu answers must be
// queued on the ModalAnswerer before the click that opens them, and cleanup() fails the test when
// one is left unused.
constexpr quint32 kCode9926A = 0x99261201; // 9926A-485-A: ParameterConfig2.json
constexpr quint32 kCode9926VB = 0x99260292; // 9926-485-VB: ParameterConfig.json
constexpr quint32 kCodeNoFile = 0x12341201; // 1234A-485-A: no file
// Motor addresses 1, 2, 3 and this one share the 9926A code, and with it ParameterConfig2.json, as
// set in initTestCase.
constexpr int kMotor = 5;
constexpr int kMotorOtherFile = 6;
constexpr int kMotorNoFile = 7;
constexpr int kMotorUnknown = 8; // never told its version
// Registers of the writable rows of ParameterConfig2.json, ascending.
const QList<int> kWritable = {0, 1, 2, 3, 9, 10, 12, 13, 16, 17, 18, 22, 24, 37, 44, 55, 67, 77};
// 4 + 18 = 22: the number of read frames one setMotorAddr call, or one click on the get button,
// emits.
const int kReadCount = 22; // 4 read-only rows and the writable ones

// QFile::copy will not overwrite, so any old copy is removed first. A file copied out of the
// resource system keeps its read-only permission, so owner read and write are set explicitly.
void copyResource(const QString &name)
{
    QFile::remove(name);
    QVERIFY(QFile::copy(QStringLiteral(":/Config/") + name, name));
    QVERIFY(QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner));
}

// What a backup dialog showed when it came up.
struct DialogSeen
{
    QString title;
    QString directory;
    QStringList selected;
    QStringList filters;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
};

} // namespace

// init() builds the folder, answerer, page and spy in that order, and cleanup() resets them in
// reverse, so no rows, requests or queued answers carry over between data rows.
class tst_ParameterWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formObjects_data();
    void formObjects();
    void commandButtons_data();
    void commandButtons();
    void buttonsAndSearchReachTheManager();
    void backupDialogs();
    void cancelledBackupDialog_data();
    void cancelledBackupDialog();
    void copyMenu_data();
    void copyMenu();
    void rowsShowWhatTheMotorSaid();
    void noWriteOfAnotherMotorsValues_data();
    void noWriteOfAnotherMotorsValues();
    void splitterFollowsHalfWidth_data();
    void splitterFollowsHalfWidth();
    void teardownWithEditorOpen();
    void valueCommittedInTheEditor_data();
    void valueCommittedInTheEditor();

private:
    // Looks the object up by name at any depth under the page. A name that is not found is logged
    // before the caller uses the result, so a renamed form object shows up by name in the output.
    template<class T> T *child(const char *name) const
    {
        T *found = m_page->findChild<T *>(QLatin1String(name));
        if (!found)
            qWarning("no %s", name);
        return found;
    }
    // Returns one of the inner push buttons of a KmComplexButton by its object name,
    // pushButton_main or pushButton_arrow in these tests.
    QPushButton *part(const char *button, const char *partName) const
    {
        return child<KmComplexButton>(button)->findChild<QPushButton *>(QLatin1String(partName));
    }
    QStringList sent(QSignalSpy *spy = nullptr);
    // Answers each read request of the spy as the drive would, with the
    // register number as value, and forgets the requests.
    void answerReads(ParameterWidget *page, QSignalSpy *spy);
    AbstractTunebook *parameter(int id) const;
    QString shownValue(const QString &name) const;
    void answerFileDialog(const QString &filePath, DialogSeen *seen);
    void failOnUnanswered();
    // The text of the last box or menu answered; empty when none was.
    QString lastShown() const
    {
        const auto shown = m_answerer->shown();
        return shown.isEmpty() ? QString() : shown.last().text;
    }

    // The temporary working folder. It is reset last in cleanup, after the current directory has
    // been moved back out of it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The working directory at the start of the run, which cleanup restores.
    QString m_oldDir;
    std::unique_ptr<ModalAnswerer> m_answerer;
    std::unique_ptr<ParameterWidget> m_page;
    // Records each ReadySend emission of m_page. It is drained by sent() and answerReads().
    std::unique_ptr<QSignalSpy> m_spy;
};

// Sets the hardware code for each address once for the whole run. These codes decide which
// parameter file, if any, the page uses for a motor, which the copy and no-file tests depend on.
void tst_ParameterWidget::initTestCase()
{
    m_oldDir = QDir::currentPath();
    for (int nAddr : {1, 2, 3, kMotor})
        setHardwareCode(nAddr, kCode9926A);
    setHardwareCode(kMotorOtherFile, kCode9926VB);
    setHardwareCode(kMotorNoFile, kCodeNoFile);
}

void tst_ParameterWidget::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Every test runs inside the temporary folder, so the page finds the copied configuration
    // files by relative name, and the backup dialogs start here.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    copyResource(QStringLiteral("ConfigIndex.json"));
    copyResource(QStringLiteral("ParameterConfig2.json"));
    // Cleared before the page is built: backupDialogs expects the first page constructed to set
    // the path to the working folder, and a path left over from an earlier test would defeat that.
    ParameterWidget::s_strBackupPath.clear();
    m_answerer = std::make_unique<ModalAnswerer>();
    m_page = std::make_unique<ParameterWidget>();
    // The spy is attached after construction, so it records only frames caused by calls the test
    // makes.
    m_spy = std::make_unique<QSignalSpy>(m_page.get(), &ParameterWidget::ReadySend);
}

void tst_ParameterWidget::cleanup()
{
    // Checked first, while the answerer still exists: an answer that was queued but never used, or
    // a modal left unanswered, fails the test.
    failOnUnanswered();
    // Fieldlink is a singleton and may still point at copyMenu's stack tree if that test returned
    // early on a failed check. Clearing it here keeps later tests away from a destroyed tree.
    Fieldlink::getInstance().setDeviceTree(nullptr);
    m_spy.reset();
    m_page.reset();
    m_answerer.reset();
    // The test leaves the temporary folder before it is deleted.
    QDir::setCurrent(m_oldDir);
    m_dir.reset();
}

// Also called in the middle of a test, right after the click that raised a modal, so a problem is
// reported at the step that caused it.
void tst_ParameterWidget::failOnUnanswered()
{
    const QStringList failures = m_answerer->failures();
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    QCOMPARE(m_answerer->pendingAnswers(), 0);
}

// Hex-encodes the first argument of every recorded emission, in order, then clears the spy, so
// each call returns only the frames sent since the last one. With no spy given, it drains the
// page's own spy.
QStringList tst_ParameterWidget::sent(QSignalSpy *spy)
{
    spy = spy ? spy : m_spy.get();
    QStringList frames;
    for (const QList<QVariant> &arguments : qAsConst(*spy))
        frames.append(QString::fromLatin1(arguments.at(0).toByteArray().toHex()));
    spy->clear();
    return frames;
}

void tst_ParameterWidget::answerReads(ParameterWidget *page, QSignalSpy *spy)
{
    for (const QList<QVariant> &arguments : qAsConst(*spy)) {
        const QByteArray request = arguments.at(0).toByteArray();
        // Every read request the page sends is six bytes long: two leading bytes, two for the
        // register and two for the register count.
        QCOMPARE(request.size(), 6);
        // For example, "0504000c0001" gives register 12 and a count of 1, and "050400210002" gives
        // register 33 and a count of 2.
        const int reg = int(Algorithm::ByteArray2UIntR(request, 2, 2));
        const int count = int(Algorithm::ByteArray2UIntR(request, 4, 2));
        // The reply keeps the request's first four bytes, adds a byte count of two per register,
        // and then writes the register number across that many bytes.
        QByteArray reply = request.left(4);
        reply.append(char(2 * count));
        Algorithm::UInt2ByteArrayR(unsigned(reg), reply, 5, 2 * count);
        // ParseDatas must accept each reply, so a request with the wrong shape fails here rather
        // than later as an empty row.
        QVERIFY(page->ParseDatas(reply + QByteArray(2, '\0'))); // the CRC stays on
    }
    // Cleared so that a later sent() sees only what follows the answered reads.
    spy->clear();
}

// Returns the editable row for a register and skips read-only rows, because two rows can carry the
// same number, as (0x0C) does in rowsShowWhatTheMotorSaid. Returns nullptr when there is none.
AbstractTunebook *tst_ParameterWidget::parameter(int id) const
{
    const auto parameters = m_page->findChildren<AbstractTunebook *>();
    for (AbstractTunebook *p : parameters) {
        if (p->getId() == id && !p->isReadOnly())
            return p;
    }
    return nullptr;
}

// The value column of the row with this name, as the browser shows it.
QString tst_ParameterWidget::shownValue(const QString &name) const
{
    // Searches every level of the browser's tree for the exact name in column 0. Anything other
    // than one match comes back as "N rows", so a missing or duplicated row fails the comparison
    // with a readable value.
    const auto rows = child<QtTreePropertyBrowser>("widget_propertyBrowser")
                              ->findChild<QTreeWidget *>()
                              ->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, 0);
    return rows.size() == 1 ? rows.first()->text(1) : QStringLiteral("%1 rows").arg(rows.size());
}

// Records what the next file dialog shows, then chooses the file.
void tst_ParameterWidget::answerFileDialog(const QString &filePath, DialogSeen *seen)
{
    // The answer is queued now and runs when the next modal appears. The callback writes through
    // seen, so that struct must outlive the dialog.
    m_answerer->answerWith(filePath, [filePath, seen](QWidget *widget) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        if (!dialog)
            return true; // left open: ModalAnswerer reports it
        *seen = {dialog->windowTitle(), dialog->directory().absolutePath(), dialog->selectedFiles(),
                 dialog->nameFilters(), dialog->acceptMode()};
        if (QWidget *focus = dialog->focusWidget())
            focus->clearFocus();
        // The file is chosen with selectFile and then accepted, so the page gets it from the
        // dialog's normal result.
        dialog->selectFile(filePath);
        static_cast<QDialog *>(dialog)->accept();
        return true;
    });
}

// One row per form object: its objectName, its exact class, and the expected text. Rows with empty
// text belong to objects whose text is not compared.
void tst_ParameterWidget::formObjects_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text"); // for complex buttons: the main part
    QTest::newRow("page layout") << "verticalLayout"
                                 << "QVBoxLayout"
                                 << "";
    QTest::newRow("search row") << "horizontalLayout_2"
                                << "QHBoxLayout"
                                << "";
    QTest::newRow("button row") << "horizontalLayout_3"
                                << "QHBoxLayout"
                                << "";
    QTest::newRow("search label") << "label"
                                  << "QLabel"
                                  << "搜索：";
    QTest::newRow("search line") << "lineEdit_search"
                                 << "QLineEdit"
                                 << "";
    QTest::newRow("browser") << "widget_propertyBrowser"
                             << "QtTreePropertyBrowser"
                             << "";
    QTest::newRow("get") << "pushButton_getParam"
                         << "QPushButton"
                         << "获取参数";
    QTest::newRow("set") << "pushButton_setParam"
                         << "QPushButton"
                         << "设置参数";
    QTest::newRow("copy") << "toolButton_copyParamTo"
                          << "QToolButton"
                          << "   复制参数到";
    QTest::newRow("save") << "pushButton_saveParam"
                          << "KmComplexButton"
                          << "保存当前参数";
    QTest::newRow("recover") << "pushButton_factoryReset"
                             << "KmComplexButton"
                             << "恢复出厂设置";
}

void tst_ParameterWidget::formObjects()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, text);
    // These page-level properties are checked on every data row, not just once.
    QCOMPARE(m_page->objectName(), QStringLiteral("ParameterWidget"));
    QCOMPARE(m_page->windowTitle(), QStringLiteral("Form"));
    QCOMPARE(m_page->size(), QSize(502, 284));

    QObject *object = m_page->findChild<QObject *>(name);
    QVERIFY(object);
    QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
    // Layouts are checked only for their class, plus a spacing of 2 on the button row. They are
    // not widgets, so the widget checks below cannot apply to them.
    if (auto *buttonRow = qobject_cast<QHBoxLayout *>(object)) {
        if (name == QStringLiteral("horizontalLayout_3"))
            QCOMPARE(buttonRow->spacing(), 2);
        return;
    }
    QWidget *widget = qobject_cast<QWidget *>(object);
    // The text column of a complex button is compared with its pushButton_main, not with the outer
    // widget.
    if (auto *complex = qobject_cast<KmComplexButton *>(widget))
        QCOMPARE(complex->findChild<QPushButton *>(QStringLiteral("pushButton_main"))->text(),
                 text);
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        QCOMPARE(button->text(), text);
    else if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), text);
    else if (auto *line = qobject_cast<QLineEdit *>(widget))
        QVERIFY(line->isClearButtonEnabled());

    if (auto *browser = qobject_cast<QtTreePropertyBrowser *>(widget)) {
        QCOMPARE(browser->resizeMode(), QtTreePropertyBrowser::Interactive);
        QCOMPARE(browser->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        QVERIFY(browser->styleSheet().contains(QStringLiteral("height: 30px")));
        // Each skin image named for the browser must load from the resources.
        for (const char *image :
             {"down", "BranchClosed", "BranchOpen", "BranchClosedHover", "BranchOpenHover"})
            QVERIFY2(!QImage(QStringLiteral(":/Skin/%1.png").arg(image)).isNull(), image);
    }
    if (auto *copy = qobject_cast<QToolButton *>(widget)) {
        // Right-to-left direction with the text beside the icon places the icon after the text.
        QCOMPARE(copy->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(copy->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        QVERIFY(!copy->icon().isNull());
    }
}

// For each button, the row with an empty entry and the row for the first entry expect the same
// frame, because the main part starts out repeating the first menu entry.
void tst_ParameterWidget::commandButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("entry"); // empty: a click on the main part right after start
    QTest::addColumn<QString>("frame");
    QTest::newRow("save, main part") << "pushButton_saveParam"
                                     << ""
                                     << "050600087376";
    QTest::newRow("save current") << "pushButton_saveParam"
                                  << "保存当前参数"
                                  << "050600087376";
    QTest::newRow("save custom") << "pushButton_saveParam"
                                 << "保存到自定义"
                                 << "050600087673";
    QTest::newRow("recover, main part") << "pushButton_factoryReset"
                                        << ""
                                        << "0506000b6c64";
    QTest::newRow("recover factory") << "pushButton_factoryReset"
                                     << "恢复出厂设置"
                                     << "0506000b6c64";
    QTest::newRow("recover custom") << "pushButton_factoryReset"
                                    << "恢复自定义参数"
                                    << "0506000b646c";
}

// Each button's menu lists its three entries; an entry sends its command
// and becomes what the main part repeats.
void tst_ParameterWidget::commandButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, entry);
    QFETCH(QString, frame);
    const QByteArray name = button.toLatin1();
    // Selecting the motor makes the page emit its reads. They are dropped so that only the command
    // frame is compared.
    m_page->setMotorAddr(kMotor);
    m_spy->clear();

    // An empty entry clicks the main part without opening the menu and expects the default
    // command.
    if (entry.isEmpty()) {
        part(name, "pushButton_main")->click();
        QCOMPARE(sent(), QStringList{frame});
        return;
    }
    // The menu is modal, so the entry to trigger is queued before the arrow click that opens it.
    m_answerer->triggerMenu(entry);
    part(name, "pushButton_arrow")->click();
    failOnUnanswered();
    // The answerer reports a menu's entries as one text, joined with newlines.
    const QString entries = button == "pushButton_saveParam"
            ? QStringLiteral("保存当前参数\n保存到自定义\n保存到本地文件")
            : QStringLiteral("恢复出厂设置\n恢复自定义参数\n从本地文件恢复");
    QCOMPARE(m_answerer->shown().value(0).text, entries);
    QCOMPARE(sent(), QStringList{frame});
    // After the choice, the main part carries the chosen entry's text, and another click on it
    // sends the same frame again.
    QCOMPARE(part(name, "pushButton_main")->text(), entry);
    part(name, "pushButton_main")->click();
    QCOMPARE(sent(), QStringList{frame});
}

void tst_ParameterWidget::buttonsAndSearchReachTheManager()
{
    m_page->setMotorAddr(kMotor);
    // Selecting a motor on its own issues the full set of reads, and each click on the get button
    // issues them again.
    QCOMPARE(m_spy->size(), kReadCount);
    m_spy->clear();
    child<QPushButton>("pushButton_getParam")->click();
    QCOMPARE(m_spy->size(), kReadCount);
    // The read-only rows are requested first, register 33 with a count of two, and the writable
    // rows follow from register 0.
    QCOMPARE(sent().mid(0, 5),
             (QStringList{"0504000c0001", "0504001f0001", "050400210002", "050400260001",
                          "050300000001"}));
    // A fresh round is answered, so every row holds its own register number, and registers 13 and
    // 16 show 13 and 16.
    child<QPushButton>("pushButton_getParam")->click();
    answerReads(m_page.get(), m_spy.get());
    QCOMPARE(shownValue(QStringLiteral("(0x0D) 待机电流百分比")), QStringLiteral("13"));
    QCOMPARE(shownValue(QStringLiteral("(0x10) 最大速度")), QStringLiteral("16"));

    // Editing row 13 to 60 makes the set button write that register alone: register 0x0d with the
    // value 0x003c = 60.
    parameter(13)->getProperty()->setValue(60);
    child<QPushButton>("pushButton_setParam")->click();
    QCOMPARE(sent(), QStringList{"0506000d003c"});

    // The search matches the register prefix regardless of case: "0X0d" keeps (0x0D) visible and
    // hides the other rows.
    child<QLineEdit>("lineEdit_search")->setText(QStringLiteral("0X0d"));
    auto *tree = child<QtTreePropertyBrowser>("widget_propertyBrowser")->findChild<QTreeWidget *>();
    const auto isHidden = [tree](const char *name) {
        return tree->findItems(QString::fromUtf8(name), Qt::MatchExactly | Qt::MatchRecursive)
                .value(0)
                ->isHidden();
    };
    QVERIFY(!isHidden("(0x0D) 待机电流百分比"));
    QVERIFY(isHidden("(0x00) 节点地址"));
    // Clearing the search shows every row again.
    child<QLineEdit>("lineEdit_search")->clear();
    QVERIFY(!isHidden("(0x00) 节点地址"));
}

// The first page starts the dialogs in the working folder; a file chosen on
// one page moves every page's dialogs to its folder.
void tst_ParameterWidget::backupDialogs()
{
    const QString workDir = QDir::currentPath();
    // init cleared the path, so constructing m_page set it to the working folder.
    QCOMPARE(ParameterWidget::s_strBackupPath, workDir);
    QVERIFY(QDir(workDir).mkdir(QStringLiteral("other")));
    const QString otherDir = workDir + QStringLiteral("/other");
    const QString backup = otherDir + QStringLiteral("/mine.json");
    m_page->setMotorAddr(kMotor);
    // Values must be known before saving, and after this answer each writable register holds its
    // own number.
    answerReads(m_page.get(), m_spy.get());

    DialogSeen saveSeen;
    // The menu entry and the file dialog it opens are queued in the order they will appear.
    m_answerer->triggerMenu(QStringLiteral("保存到本地文件"));
    answerFileDialog(backup, &saveSeen);
    part("pushButton_saveParam", "pushButton_arrow")->click();
    failOnUnanswered();
    QCOMPARE(saveSeen.title, QStringLiteral("请选择参数备份文件"));
    QCOMPARE(saveSeen.mode, QFileDialog::AcceptSave);
    QCOMPARE(saveSeen.directory, workDir);
    // The save dialog proposes ParametersBackup.json in the remembered folder.
    QCOMPARE(saveSeen.selected, QStringList{workDir + QStringLiteral("/ParametersBackup.json")});
    QCOMPARE(saveSeen.filters, QStringList{QStringLiteral("JSON文件 (*.json)")});
    // Choosing a file in other/ moves the shared static path there at once.
    QCOMPARE(ParameterWidget::s_strBackupPath, otherDir);
    // Saving to a file writes nothing to the drive.
    QCOMPARE(sent(), QStringList());
    QFile file(backup);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
    // The file has one entry per writable row, 18 in all. Index 7 being register 13 matches
    // kWritable's order (0, 1, 2, 3, 9, 10, 12, 13), and its value is the 13 that answerReads gave
    // it.
    QCOMPARE(entries.size(), kWritable.size());
    QCOMPARE(entries.at(7).toObject().value("ParamID").toInt(), 13);
    QCOMPARE(entries.at(7).toObject().value("ParamValue").toInt(), 13);

    // Another page, restoring: starts in the new folder.
    ParameterWidget other;
    QSignalSpy otherSpy(&other, &ParameterWidget::ReadySend);
    other.setMotorAddr(kMotor);
    answerReads(&other, &otherSpy);
    DialogSeen openSeen;
    m_answerer->triggerMenu(QStringLiteral("从本地文件恢复"));
    answerFileDialog(backup, &openSeen);
    other.findChild<KmComplexButton *>(QStringLiteral("pushButton_factoryReset"))
            ->findChild<QPushButton *>(QStringLiteral("pushButton_arrow"))
            ->click();
    failOnUnanswered();
    QCOMPARE(openSeen.title, QStringLiteral("请选择参数备份文件"));
    QCOMPARE(openSeen.mode, QFileDialog::AcceptOpen);
    // The second page's dialog opens where the first page's choice left the static path.
    QCOMPARE(openSeen.directory, otherDir);
    QCOMPARE(openSeen.filters, QStringList{QStringLiteral("JSON文件 (*.json)")});
    const QStringList restored = sent(&otherSpy);
    // 17 writes from the file plus the save command make 18 frames.
    QCOMPARE(restored.size(), kWritable.size()); // register 0 is never restored, then the save
    // Register 13 is written back with the 13 stored in the file.
    QVERIFY(restored.contains(QStringLiteral("0506000d000d")));
    // The restore ends with the same frame that the save-current command sends.
    QCOMPARE(restored.last(), QStringLiteral("050600087376"));
}

void tst_ParameterWidget::cancelledBackupDialog_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("entry");
    QTest::newRow("save") << "pushButton_saveParam"
                          << "保存到本地文件";
    QTest::newRow("recover") << "pushButton_factoryReset"
                             << "从本地文件恢复";
}

void tst_ParameterWidget::cancelledBackupDialog()
{
    QFETCH(QString, button);
    QFETCH(QString, entry);
    m_page->setMotorAddr(kMotor);
    answerReads(m_page.get(), m_spy.get());
    const QString before = ParameterWidget::s_strBackupPath;

    // The menu entry opens the file dialog, which reject() then cancels.
    m_answerer->triggerMenu(entry);
    m_answerer->reject();
    part(button.toLatin1(), "pushButton_arrow")->click();
    failOnUnanswered();
    // Entry 0 of the answered list is the menu, and entry 1 is the file dialog.
    QCOMPARE(m_answerer->shown().value(1).className, QStringLiteral("QFileDialog"));
    QCOMPARE(sent(), QStringList());
    QCOMPARE(ParameterWidget::s_strBackupPath, before);
    // A cancelled dialog sends nothing, keeps the remembered folder and writes no file. The folder
    // still holds only ConfigIndex.json and ParameterConfig2.json.
    QCOMPARE(QDir::current().entryList(QDir::Files).size(), 2); // the two configuration files
}

void tst_ParameterWidget::copyMenu_data()
{
    // Motors are added to the tree in the given order and current is selected. entries is the list
    // the menu shows, and message is the box raised when the chosen motor uses another parameter
    // file or none.
    QTest::addColumn<QList<int>>("motors");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("choice"); // empty: the menu is dismissed
    QTest::addColumn<QString>("entries");
    QTest::addColumn<QString>("message"); // the box that refuses the copy
    QTest::newRow("motor 3 of 1, 2, 3") << QList<int>{1, 2, 3} << 2 << "3号电机"
                                        << "1号电机\n3号电机"
                                        << "";
    QTest::newRow("dismissed") << QList<int>{1, 2, 3} << 2 << ""
                               << "1号电机\n3号电机"
                               << "";
    // The menu follows the tree's order, not the addresses, so it lists 3 before 2.
    QTest::newRow("tree order") << QList<int>{3, 1, 2} << 1 << "2号电机"
                                << "3号电机\n2号电机"
                                << "";
    // With motor 2 alone the menu is empty, and it is dismissed.
    QTest::newRow("no other motor") << QList<int>{2} << 2 << ""
                                    << ""
                                    << "";
    // Motor 6 carries the 9926-485-VB code, so its parameter file differs from motor 2's.
    QTest::newRow("motor of another file") << QList<int>{2, kMotorOtherFile} << 2 << "6号电机"
                                           << "6号电机"
                                           << "6号电机与当前电机的参数配置文件不同，未复制参数";
    QTest::newRow("motor without a file") << QList<int>{kMotorNoFile, 2} << 2 << "7号电机"
                                          << "7号电机"
                                          << "7号电机与当前电机的参数配置文件不同，未复制参数";
}

// The menu offers every motor of the tree but the current one and copies
// the values read from the current motor to the chosen one.
void tst_ParameterWidget::copyMenu()
{
    QFETCH(QList<int>, motors);
    QFETCH(int, current);
    QFETCH(QString, choice);
    QFETCH(QString, entries);
    QFETCH(QString, message);
    // A real Devgrove bound to a tree widget, with one root and one child per motor, supplies the
    // motors the copy menu offers.
    QTreeWidget treeWidget;
    Devgrove tree;
    tree.bindUI(&treeWidget);
    tree.addRootItem(QStringLiteral("Modbus Master"));
    for (int nAddr : motors)
        tree.addMotor(nAddr);
    // Waits up to five seconds for the tree widget to show one child per motor.
    QTRY_COMPARE_WITH_TIMEOUT(treeWidget.topLevelItem(0)->childCount(), motors.size(), 5000);
    // Registered for this test only, and released below and again in cleanup.
    Fieldlink::getInstance().setDeviceTree(&tree);
    // Selecting the motor in the tree makes it Fieldlink's current motor, which the menu leaves
    // out.
    tree.selectMotor(current);
    QCOMPARE(Fieldlink::getInstance().getCurMotorAddr(), current);
    m_page->setMotorAddr(current);
    // The copy uses the values read here, so each register holds its own number.
    answerReads(m_page.get(), m_spy.get());

    // Queued before the click: a dismissal for the empty choice, or else the entry to trigger,
    // followed by an OK for the refusal box when one is expected.
    if (choice.isEmpty())
        m_answerer->reject();
    else
        m_answerer->triggerMenu(choice);
    if (!message.isEmpty())
        m_answerer->accept();
    child<QToolButton>("toolButton_copyParamTo")->click();
    failOnUnanswered();
    QCOMPARE(m_answerer->shown().value(0).className, QStringLiteral("QMenu"));
    QCOMPARE(m_answerer->shown().value(0).text, entries);
    const QStringList frames = sent();
    // Released at once so the stack tree never outlives its registration.
    Fieldlink::getInstance().setDeviceTree(nullptr);
    // Dismissed or refused: entry 1 is the refusal box, or a default entry with empty text when
    // nothing followed the menu. No frame is sent in either case.
    if (choice.isEmpty() || !message.isEmpty()) {
        QCOMPARE(m_answerer->shown().value(1).text, message);
        QCOMPARE(frames, QStringList());
        return;
    }
    // The expected address is the choice's leading digit, padded to two decimal digits: "3号电机"
    // gives "03".
    const QString target = QStringLiteral("%1").arg(choice.left(1).toInt(), 2, 10, QChar('0'));
    // 17 frames, one for each of the 18 writable registers except register 0, and every one
    // addressed to the chosen motor.
    QCOMPARE(frames.size(), kWritable.size() - 1); // never register 0
    for (const QString &frame : frames)
        QVERIFY2(frame.startsWith(target), qPrintable(frame));
    // Register 1 goes first, with the value 1 read from the current motor.
    QCOMPARE(frames.first(), target + QStringLiteral("0600010001"));
    // Register 37 spans two registers, so it goes out as one multi-register frame whose four data
    // bytes hold 37 (0x25).
    QVERIFY(frames.contains(target + QStringLiteral("10002500020400000025")));
}

// The rows show the selected motor's values as it has them, or nothing when
// another motor (or none) is selected.
void tst_ParameterWidget::rowsShowWhatTheMotorSaid()
{
    const QString standby = QStringLiteral("(0x0D) 待机电流百分比");
    const QString speed = QStringLiteral("(0x10) 最大速度");
    const QString current = QStringLiteral("(0x0C) 运行电流");
    const QString voltage = QStringLiteral("(0x0C) 母线电压");
    m_page->setMotorAddr(kMotor);
    // Rows stay empty until the drive answers.
    QCOMPARE(shownValue(standby), QString());
    QCOMPARE(shownValue(voltage), QString());
    answerReads(m_page.get(), m_spy.get());
    QCOMPARE(shownValue(standby), QStringLiteral("13"));
    // The drive reports 0 for register 16 and 100 (0x64) for register 12, both outside their
    // ranges, so each row shows the value next to the range it breaks.
    QVERIFY(m_page->ParseDatas(QByteArray::fromHex("05030010020000")));
    QVERIFY(m_page->ParseDatas(QByteArray::fromHex("0503000c020064")));
    QCOMPARE(shownValue(speed), QStringLiteral("0（超出范围 1~3000）"));
    QCOMPARE(shownValue(current), QStringLiteral("100（超出范围 0~60）"));
    // Values the drive reported are not edits, so nothing is written, even when they are out of
    // range.
    child<QPushButton>("pushButton_setParam")->click();
    QCOMPARE(sent(), QStringList());

    // The no-file box comes up during setMotorAddr, so its OK is queued before the call.
    m_answerer->accept();
    m_page->setMotorAddr(kMotorNoFile);
    failOnUnanswered();
    QCOMPARE(m_answerer->shown().value(0).text, QStringLiteral("没有对应的参数配置文件"));
    for (const QString &row : {standby, speed, current, voltage})
        QCOMPARE(shownValue(row), QString());
    // Back to motor 5 and its values, then to address 0: every row is emptied again.
    m_page->setMotorAddr(kMotor);
    answerReads(m_page.get(), m_spy.get());
    m_page->setMotorAddr(0);
    for (const QString &row : {standby, speed, current, voltage})
        QCOMPARE(shownValue(row), QString());
}

void tst_ParameterWidget::noWriteOfAnotherMotorsValues_data()
{
    QTest::addColumn<int>("motor");
    QTest::addColumn<QString>("message");
    // Motor 8 has no hardware code set in initTestCase.
    QTest::newRow("unknown version") << kMotorUnknown << "请先获取参数";
    QTest::newRow("no file") << kMotorNoFile << "没有对应的参数配置文件";
    QTest::newRow("no motor") << 0 << "请先选择电机";
}

// Values read from motor 5 and an edit made after another motor was chosen:
// "设置参数" sends nothing and says why.
void tst_ParameterWidget::noWriteOfAnotherMotorsValues()
{
    QFETCH(int, motor);
    QFETCH(QString, message);
    m_page->setMotorAddr(kMotor);
    answerReads(m_page.get(), m_spy.get());
    // Only the no-file motor raises a box when it is selected, so only it needs an extra OK.
    if (motor == kMotorNoFile)
        m_answerer->accept();
    m_page->setMotorAddr(motor);
    // Drops the reads the new selection emitted, so only writes are compared.
    m_spy->clear();
    // The edit lands on the row while the other motor is selected.
    parameter(13)->getProperty()->setValue(60);
    // This OK answers the box the set button raises.
    m_answerer->accept();
    child<QPushButton>("pushButton_setParam")->click();
    failOnUnanswered();
    // lastShown returns the refusal, which comes after any no-file box shown earlier.
    QCOMPARE(lastShown(), message);
    QCOMPARE(sent(), QStringList());
}

void tst_ParameterWidget::splitterFollowsHalfWidth_data()
{
    QTest::addColumn<int>("firstWidth");
    QTest::addColumn<int>("secondWidth");
    // Both growing and shrinking the page keep the split at half the browser's width.
    QTest::newRow("wider") << 640 << 901;
    QTest::newRow("narrower") << 1000 << 523;
}

void tst_ParameterWidget::splitterFollowsHalfWidth()
{
    QFETCH(int, firstWidth);
    QFETCH(int, secondWidth);
    auto *browser = child<QtTreePropertyBrowser>("widget_propertyBrowser");
    m_page->resize(firstWidth, 400);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    // A width close to the page's shows that the layout has applied the size. The splitter is then
    // half of it, rounded down.
    QVERIFY(browser->width() > firstWidth - 40);
    QCOMPARE(browser->splitterPosition(), browser->width() / 2);
    m_page->resize(secondWidth, 400);
    // Layout after a resize can lag, so the width is polled before the splitter is checked.
    QTRY_VERIFY_WITH_TIMEOUT(browser->width() > secondWidth - 40, 5000);
    QCOMPARE(browser->splitterPosition(), browser->width() / 2);
}

// The page goes with rows shown and an editor open.
void tst_ParameterWidget::teardownWithEditorOpen()
{
    // The page is shown so that the browser can open a real editor.
    m_page->show();
    m_page->setMotorAddr(kMotor);
    auto *browser = child<QtTreePropertyBrowser>("widget_propertyBrowser");
    // Opens the editor of register 13's editable row, a spin box as the next line checks.
    browser->editItem(browser->items(parameter(13)->getProperty()).value(0));
    QVERIFY(browser->findChild<QSpinBox *>());
    // The manager is a child of the page, and the QPointer turns null once it is deleted.
    QPointer<ParameterManager> manager = m_page->findChild<ParameterManager *>();
    QVERIFY(manager);
    // The spy is dropped before the page it watches.
    m_spy.reset();
    m_page.reset();
    // Deleting the page with an editor open must also delete its manager.
    QVERIFY(manager.isNull());
}

void tst_ParameterWidget::valueCommittedInTheEditor_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("subRow"); // -1: the row itself
    QTest::addColumn<QString>("typed"); // over the editor's whole text
    QTest::addColumn<bool>("enter"); // else the focus moves to "设置参数"
    QTest::addColumn<QStringList>("written");

    // The drive holds 0 in register 16 (1~3000), 65000 in 17 (1~60000), 13
    // in 13 (0~100) and 0x4D in 77, whose first field (13) is above its
    // maximum of 9.
    QTest::newRow("minimum typed, Enter") << 16 << -1 << "1" << true << QStringList{"050600100001"};
    // Without typing, the spin box cannot hold the drive's 0 below its minimum, so it shows 1, and
    // Enter commits that.
    QTest::newRow("minimum, Enter without typing")
            << 16 << -1 << "" << true << QStringList{"050600100001"};
    QTest::newRow("minimum typed, editor left")
            << 16 << -1 << "1" << false << QStringList{"050600100001"};
    // Leaving without typing or pressing Enter writes nothing, even though the editor showed 1.
    QTest::newRow("editor opened and left") << 16 << -1 << "" << false << QStringList{};
    // 60000 is written as 0xea60.
    QTest::newRow("maximum typed, Enter")
            << 17 << -1 << "60000" << true << QStringList{"05060011ea60"};
    // Committing the drive's own value is not a change.
    QTest::newRow("the drive's value typed, Enter") << 13 << -1 << "13" << true << QStringList{};
    // Moving the focus away commits as Enter does, and 60 is written as 0x3c.
    QTest::newRow("another value typed, editor left")
            << 13 << -1 << "60" << false << QStringList{"0506000d003c"};
    // Row 77 holds 0x4D, so its low four-bit field reads 13. Typing 9 into that field gives 0x49.
    QTest::newRow("field maximum typed in its sub-row, Enter")
            << 77 << 0 << "9" << true << QStringList{"0506004d0049"};
}

// The value the user commits in a row's editor is written when it differs
// from the drive's, also where the row showed it in place of a drive value
// beyond its limits; once the drive confirms it, nothing more is written.
void tst_ParameterWidget::valueCommittedInTheEditor()
{
    QFETCH(int, id);
    QFETCH(int, subRow);
    QFETCH(QString, typed);
    QFETCH(bool, enter);
    QFETCH(QStringList, written);

    m_page->show();
    m_page->activateWindow();
    // The window must be active so the editor can take the focus that the poll below looks for.
    QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
    m_page->setMotorAddr(kMotor);
    answerReads(m_page.get(), m_spy.get());
    QVERIFY(m_page->ParseDatas(QByteArray::fromHex("050300100200000000")));
    QVERIFY(m_page->ParseDatas(QByteArray::fromHex("0503001102fde80000")));
    QCOMPARE(shownValue(QStringLiteral("(0x10) 最大速度")), QStringLiteral("0（超出范围 1~3000）"));

    auto *browser = child<QtTreePropertyBrowser>("widget_propertyBrowser");
    QtProperty *row = parameter(id)->getProperty();
    // A sub-row is one field of the row.
    if (subRow >= 0)
        row = row->subProperties().value(subRow);
    browser->editItem(browser->items(row).value(0));
    QSpinBox *spin = nullptr;
    // Polls until the spin box editor holds the focus.
    QTRY_VERIFY((spin = qobject_cast<QSpinBox *>(QApplication::focusWidget())));
    if (!typed.isEmpty()) {
        // Ctrl+A selects the editor's whole text so the typed keys replace it.
        QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(spin, typed);
    }
    if (enter)
        QTest::keyClick(spin, Qt::Key_Return);
    auto *setParam = child<QPushButton>("pushButton_setParam");
    // A real mouse click moves the focus off the editor, which commits it when Enter was not
    // pressed.
    QTest::mouseClick(setParam, Qt::LeftButton);
    QCOMPARE(sent(), written);

    // Each written frame is fed back as the drive's echo, with two CRC bytes appended. The row
    // then counts as unchanged, so a second click sends nothing.
    for (const QString &frame : qAsConst(written))
        QVERIFY(m_page->ParseDatas(QByteArray::fromHex(frame.toLatin1()) + QByteArray(2, '\0')));
    QVERIFY(!parameter(id)->isChanged());
    QTest::mouseClick(setParam, Qt::LeftButton);
    QCOMPARE(sent(), QStringList());
}

QTEST_MAIN(tst_ParameterWidget)
#include "tst_parameterwidget.moc"
