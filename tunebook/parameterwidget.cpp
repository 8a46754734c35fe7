/*
 * The page owns a ParameterManager as a QObject child and connects the buttons, the search line
 * and the browser to it. It passes the manager's ReadySend out and received frames and the motor
 * address in. The save and recover buttons each carry three menu entries: the first two go
 * straight to the manager, and the third asks for a backup file first. Copying asks for one of the
 * other motors in a popup menu. Dialogs and menus run nested event loops, so a QPointer checks
 * that the page still exists before the manager is used.
 */
#include "parameterwidget.h"
#include "ui_parameterwidget.h"

#include "parametermanager.h"

#include <fieldlink.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>

// Shared by every page. Only the constructor sets it, and only while it is empty, so later pages
// start in the folder of the last file chosen.
QString ParameterWidget::s_strBackupPath;

namespace {

const QString kBackupCaption = QStringLiteral("请选择参数备份文件");
const QString kBackupName = QStringLiteral("/ParametersBackup.json");
const QString kBackupFilter = QStringLiteral("JSON文件 (*.json)");
// Matches the third entry that the constructor appends to each button, counting from 0.
constexpr int kFileType = 2; // types 0 and 1 are the drive's own commands

} // namespace

ParameterWidget::ParameterWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::ParameterWidget), m_manager(nullptr)
{
    ui->setupUi(this);
    if (s_strBackupPath.isEmpty())
        s_strBackupPath = QDir::currentPath();
    ui->widget_propertyBrowser->setResizeMode(QtTreePropertyBrowser::Interactive);

    // Both buttons get their entries in the same order, so a menu index means the same kind of
    // action on either button: index 2 is the local file entry on both.
    for (KmComplexButton *button : {ui->pushButton_saveParam, ui->pushButton_factoryReset}) {
        const bool save = button == ui->pushButton_saveParam;
        button->appendMenu(save ? QStringLiteral("保存当前参数") : QStringLiteral("恢复出厂设置"));
        button->appendMenu(save ? QStringLiteral("保存到自定义")
                                : QStringLiteral("恢复自定义参数"));
        button->appendMenu(save ? QStringLiteral("保存到本地文件")
                                : QStringLiteral("从本地文件恢复"));
        // Each button starts out showing its first entry.
        button->setCurrentMenu(0);
    }

    // As a child of the page, the manager is destroyed with it, which is why the destructor
    // deletes only ui.
    m_manager = new ParameterManager(this);
    connect(m_manager, &ParameterManager::ReadySend, this, &ParameterWidget::ReadySend);
    connect(ui->pushButton_getParam, &QPushButton::clicked, m_manager,
            &ParameterManager::getParameters);
    connect(ui->pushButton_setParam, &QPushButton::clicked, m_manager,
            &ParameterManager::setParameters);
    connect(ui->lineEdit_search, &QLineEdit::textChanged, m_manager,
            &ParameterManager::searchParameters);
    connect(ui->pushButton_saveParam, &KmComplexButton::menuTriggered, this,
            &ParameterWidget::saveParameters);
    connect(ui->pushButton_factoryReset, &KmComplexButton::menuTriggered, this,
            &ParameterWidget::recoverParameters);
    connect(ui->toolButton_copyParamTo, &QToolButton::clicked, this, &ParameterWidget::copyParamTo);
    // Called after the connections are made. The manager then fills the browser with the rows of
    // the default configuration file.
    m_manager->bindUI(ui->widget_propertyBrowser);
}

ParameterWidget::~ParameterWidget()
{
    delete ui;
}

bool ParameterWidget::ParseDatas(const QByteArray &datas)
{
    return m_manager->parseReply(datas);
}

void ParameterWidget::setMotorAddr(int nAddr)
{
    m_manager->setMotorAddr(nAddr);
}

void ParameterWidget::copyParamTo()
{
    Fieldlink &master = Fieldlink::getInstance();
    QList<int> addrs = master.getMotorAddrs();
    // Takes the current motor out of the menu; removeOne drops only the first matching address.
    addrs.removeOne(master.getCurMotorAddr());
    const QPointer<ParameterWidget> self(this);
    // askCopyTarget returns 0 when the menu was closed without a choice. In that case nothing is
    // copied, and nothing is copied either if the page was deleted while the menu ran.
    const int target = askCopyTarget(addrs);
    if (self && target > 0)
        m_manager->copyParametersTo(target);
}

void ParameterWidget::saveParameters(int nType)
{
    // Only type 2 opens the save dialog; every other value reaches the manager unchanged.
    if (nType == kFileType)
        runWithBackupFile(SaveBackup, &ParameterManager::saveParametersToFile);
    else
        m_manager->saveParameters(nType);
}

void ParameterWidget::recoverParameters(int nType)
{
    if (nType == kFileType)
        runWithBackupFile(OpenBackup, &ParameterManager::recoverParametersFromFile);
    else
        m_manager->recoverParameters(nType);
}

// The dialog runs its own event loop: the page may be gone afterwards.
void ParameterWidget::runWithBackupFile(BackupDialog kind,
                                        bool (ParameterManager::*command)(QString))
{
    const QPointer<ParameterWidget> self(this);
    const QString fileName = askBackupFile(kind);
    // An empty name means the dialog was cancelled. The manager's bool result is not used here.
    if (self && !fileName.isEmpty())
        (m_manager->*command)(fileName);
}

// The splitter between names and values stays in the middle.
void ParameterWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Runs after the base resize, so width() already gives the new size.
    ui->widget_propertyBrowser->setSplitterPosition(ui->widget_propertyBrowser->width() / 2);
}

QString ParameterWidget::askBackupFile(BackupDialog kind)
{
    // The suggested file is the remembered folder plus a fixed name, e.g. "/home/u" becomes
    // "/home/u/ParametersBackup.json".
    const QString proposed = s_strBackupPath + kBackupName;
    const QString fileName = kind == SaveBackup
            ? QFileDialog::getSaveFileName(nullptr, kBackupCaption, proposed, kBackupFilter)
            : QFileDialog::getOpenFileName(this, kBackupCaption, proposed, kBackupFilter);
    if (!fileName.isEmpty())
        s_strBackupPath = QFileInfo(fileName).absolutePath();
    return fileName;
}

// The menu has no parent: the page may go while the menu runs its loop.
int ParameterWidget::askCopyTarget(const QList<int> &addrs)
{
    QMenu menu;
    for (int nAddr : addrs)
        menu.addAction(QStringLiteral("%1号电机").arg(nAddr))->setData(nAddr);
    // Opens the menu under the button's lower-left corner, in screen coordinates.
    const QPoint below(0, ui->toolButton_copyParamTo->height());
    const QAction *chosen = menu.exec(ui->toolButton_copyParamTo->mapToGlobal(below));
    // A null action (menu dismissed) becomes 0, which callers treat as no target.
    return chosen ? chosen->data().toInt() : 0;
}
