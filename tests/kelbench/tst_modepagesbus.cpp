/*
 * Drives the position and velocity pages inside the full main window, built by WindowBus over a
 * simulated bus with a single SimDrive at address 3. init sets up the rig, adds the drive and sets
 * its hardware version before building the window; cleanup tears the rig down. Tests open the bus
 * by scanning addresses 1 to 5, select the motor in the device tree, work the pages through their
 * named widgets, and check the drive's simulated state through withState.
 */
#include "positionmodelwidget.h"
#include "simbus.h"
#include "simmotion.h"
#include "startup.h"
#include "velocitymodelwidget.h"
#include "windowbus.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

namespace {

const int Timeout = 10000;
// The only drive on the bus, inside the scanned range 1 to 5, so the device tree ends up with a
// single motor.
const int Motor = 3;

} // namespace

// The position and velocity pages in the main window, on a bus to the
// simulated drive, opened and chosen as a user does.
class tst_ModePagesBus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pagesSitOnTheirTabs();
    void relativeMoveIsPolledBack();
    void velocityPageReadsTheDrive();

private:
    template<class T> T *child(const char *name) const
    {
        // Looks up a widget by object name anywhere under the window; yields null when none
        // matches.
        return m_rig.window->findChild<T *>(QLatin1String(name));
    }
    // Opens the bus over the network entry of the device dialog, scanning 1
    // to 5, and selects motor 3 in the tree.
    void openBusAndSelectMotor();
    QTabWidget *tabs() const { return child<QTabWidget>("tabWidget_functionPage"); }
    qint32 drivePosition() const;

    WindowBus m_rig;
    SimDrive *m_drive = nullptr;
};

void tst_ModePagesBus::initTestCase()
{
    // Runs once for the whole run, before init builds any window.
    Startup::registerQueuedTypes();
}

void tst_ModePagesBus::init()
{
    // setUp reports failure as text; empty means the rig is ready.
    const QString error = m_rig.setUp();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The drive exists and has its version before buildWindow runs.
    m_drive = m_rig.bus->addDrive(Motor);
    m_drive->setHardwareVersion(0x00100271); // 0010-485-LA, no signed moves
    m_rig.buildWindow();
}

void tst_ModePagesBus::cleanup()
{
    m_rig.tearDown();
}

void tst_ModePagesBus::openBusAndSelectMotor()
{
    const QStringList failures = m_rig.openBus(1, 5);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));

    auto *tree = child<QTreeWidget>("treeWidget_device");
    // The scan must find exactly one bus with exactly one motor under it.
    QTRY_VERIFY_WITH_TIMEOUT(
            tree->topLevelItemCount() == 1 && tree->topLevelItem(0)->childCount() == 1, Timeout);
    QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("3号电机"));
    // Selecting the motor item is what the tests wait on to see the pages' motorAddr become 3.
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
}

qint32 tst_ModePagesBus::drivePosition() const
{
    qint32 position = 0;
    m_drive->withState([&position](SimDriveState &state) {
        // Reads the simulated position at the current monotonic time, inside withState, and copies
        // it out through the capture.
        position = state.model<SimMotion>().positionAt(SimBus::monotonicUs());
    });
    return position;
}

void tst_ModePagesBus::pagesSitOnTheirTabs()
{
    const struct
    {
        const char *tab;
        const char *placeholder;
        QWidget *page;
    } places[] = {
            {"tab_position", "widget_position", child<PositionModelWidget>("PositionModelWidget")},
            {"tab_velocity", "widget_velocity", child<VelocityModelWidget>("VelocityModelWidget")}};
    for (const auto &place : places) {
        QVERIFY(place.page);
        QCOMPARE(place.page->parentWidget(), child<QWidget>(place.tab));
        QVERIFY(!child<QWidget>(place.placeholder));
        QCOMPARE(place.page->minimumWidth(), 820);
        QCOMPARE(place.page->maximumWidth(), 1000);
    }
}

// A relative move of -500 on an ordinary drive: the drive moves back by 500
// steps and the polled position shows where it stopped.
void tst_ModePagesBus::relativeMoveIsPolledBack()
{
    openBusAndSelectMotor();
    auto *page = child<PositionModelWidget>("PositionModelWidget");
    QTRY_COMPARE_WITH_TIMEOUT(page->motorAddr(), Motor, Timeout);
    tabs()->setCurrentWidget(child<QWidget>("tab_position"));
    QVERIFY(page->isVisible());
    // Waits for the page to show the hardware version set in init before starting the move.
    QTRY_COMPARE_WITH_TIMEOUT(page->hardwareVersion(), QStringLiteral("0010-485-LA"), Timeout);

    page->findChild<QSpinBox *>(QStringLiteral("spinBox_targetPosition1"))->setValue(-500);
    page->findChild<QPushButton *>(QStringLiteral("BtnStart"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(drivePosition(), -500, Timeout);
    int started = 0;
    m_drive->withState(
            [&started](SimDriveState &state) { started = state.model<SimMotion>().movesStarted; });
    // The single start click must have started exactly one move on the drive.
    QCOMPARE(started, 1);

    page->findChild<QCheckBox *>(QStringLiteral("checkBox_refreshPosition"))->click();
    auto *position = page->findChild<QLineEdit *>(QStringLiteral("lineEdit_currentPosition"));
    // Turning on refresh polls the position back, so the field shows where the drive stopped.
    QTRY_COMPARE_WITH_TIMEOUT(position->text(), QStringLiteral("-500"), Timeout);

    // Leaving the tab ends the polling.
    tabs()->setCurrentIndex(0);
    QVERIFY(!page->findChild<QCheckBox *>(QStringLiteral("checkBox_refreshPosition"))->isChecked());
}

// The velocity page's requests reach the drive and its speed reply the page.
void tst_ModePagesBus::velocityPageReadsTheDrive()
{
    openBusAndSelectMotor();
    auto *page = child<VelocityModelWidget>("VelocityModelWidget");
    QTRY_COMPARE_WITH_TIMEOUT(page->motorAddr(), Motor, Timeout);
    tabs()->setCurrentWidget(child<QWidget>("tab_velocity"));

    page->findChild<QPushButton *>(QStringLiteral("pushButton_toVelocityModel"))->click();
    // Waits until the drive's holding register 0x39 reads 2 after the click.
    QTRY_COMPARE_WITH_TIMEOUT(m_drive->holding(0x39), quint16(2), Timeout);

    // Input registers set before the read; the page's current-speed box must then show 1000.
    m_drive->setInput(0x23, 0);
    m_drive->setInput(0x24, 1000);
    page->findChild<QSpinBox *>(QStringLiteral("spinBox_targetSpeed"))->setValue(300);
    page->findChild<QPushButton *>(QStringLiteral("pushButton_getCurrentSpeed"))->click();
    auto *speed = page->findChild<QSpinBox *>(QStringLiteral("spinBox_currentSpeed"));
    auto *rpm = page->findChild<QSpinBox *>(QStringLiteral("spinBox_currentSpeed2"));
    QTRY_COMPARE_WITH_TIMEOUT(speed->value(), 1000, Timeout);
    // The second speed box must equal 300, the value written to the target speed box.
    QCOMPARE(rpm->value(), 300);
}

QTEST_MAIN(tst_ModePagesBus)
#include "tst_modepagesbus.moc"
