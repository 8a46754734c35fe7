/*
 * Answers modal dialogs and popup menus from a timer. Every 20 ms poll() finds the active popup
 * menu or modal widget and posts a queued call to respond(), which takes the next queued Answer
 * and applies it. The public answer methods all build Answers through enqueueFor or enqueue, and
 * each act returns Done, Again or Unsuitable. Again puts the answer back at the front and
 * remembers the widget in m_pWaitingOn, so it is recorded in m_shown only once. A widget with no
 * answer left, or one that does not suit its answer, is dismissed and reported in m_failures.
 */
#include "modalanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaObject>
#include <QRegularExpression>

namespace {

// Class name and quoted window title, used in failure messages.
QString describe(const QWidget *widget)
{
    return QStringLiteral("%1 \"%2\"")
            .arg(QString::fromLatin1(widget->metaObject()->className()), widget->windowTitle());
}

// "&Open" -> "Open", "Save && Quit" -> "Save & Quit"
QString withoutMnemonic(QString text)
{
    // Matches an ampersand not followed by another: in "Save && Quit" the first & is kept because
    // an & follows it, and the second is removed, giving "Save & Quit".
    static const QRegularExpression mnemonic(QStringLiteral("&(?!&)"));
    return text.remove(mnemonic);
}

// Takes the first button, in buttons() order, with an accept or yes role; a box with none makes
// accept() unsuitable.
QAbstractButton *acceptingButton(const QMessageBox *box)
{
    const QList<QAbstractButton *> buttons = box->buttons();
    for (QAbstractButton *button : buttons) {
        const QMessageBox::ButtonRole role = box->buttonRole(button);
        if (role == QMessageBox::AcceptRole || role == QMessageBox::YesRole)
            return button;
    }
    return nullptr;
}

// Reports whether a button existed, so a missing one makes the answer Unsuitable through
// enqueueFor.
bool clickIfAny(QAbstractButton *button)
{
    if (button)
        button->click();
    return button != nullptr;
}

// An enabled top-level entry that a user could choose.
QAction *findEntry(const QMenu *menu, const QString &text)
{
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        // Only this menu's own actions are searched, not entries inside its submenus; both "&Open"
        // and "Open" match an entry labelled "&Open".
        if (action->isSeparator() || !action->isVisible() || !action->isEnabled())
            continue;
        if (action->text() == text || withoutMnemonic(action->text()) == text)
            return action;
    }
    return nullptr;
}

} // namespace

ModalAnswerer::ModalAnswerer(QObject *parent) : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    // The timer is a member, so polling stops when the answerer is destroyed.
    m_timer.start(20);
}

ModalAnswerer::~ModalAnswerer()
{
    // Only warns; an unused answer does not fail the test by itself.
    if (!m_answers.isEmpty())
        qWarning("ModalAnswerer: %d answer(s) never used", int(m_answers.size()));
}

void ModalAnswerer::accept()
{
    enqueueFor<QDialog>(QStringLiteral("accept"), [](QDialog *dialog) {
        // A message box is answered by clicking a button rather than calling accept() on it
        // directly.
        if (auto *box = qobject_cast<QMessageBox *>(dialog))
            return clickIfAny(acceptingButton(box));
        dialog->accept();
        return true;
    });
}

void ModalAnswerer::reject()
{
    // Typed as QWidget so that the cast always succeeds; a widget that is neither a menu nor a
    // dialog returns false and becomes Unsuitable.
    enqueueFor<QWidget>(QStringLiteral("reject"), [](QWidget *widget) {
        if (auto *menu = qobject_cast<QMenu *>(widget))
            menu->close();
        else if (auto *dialog = qobject_cast<QDialog *>(widget))
            dialog->reject();
        else
            return false;
        return true;
    });
}

void ModalAnswerer::pressButton(QMessageBox::StandardButton button)
{
    // The button shows in hex in failure messages, e.g. QMessageBox::Yes as "press button 0x4000";
    // a box without that button makes the answer Unsuitable.
    enqueueFor<QMessageBox>(QStringLiteral("press button 0x%1").arg(uint(button), 0, 16),
                            [button](QMessageBox *box) { return clickIfAny(box->button(button)); });
}

void ModalAnswerer::triggerMenu(const QString &text)
{
    enqueueFor<QMenu>(QStringLiteral("menu entry \"%1\"").arg(text), [text](QMenu *menu) {
        QAction *entry = findEntry(menu, text);
        if (!entry)
            return false;
        // As a user would: make it the active entry and press Return, so
        // that QMenu::exec() returns it and its triggered() fires.
        menu->setActiveAction(entry);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &press);
        return true;
    });
}

void ModalAnswerer::chooseFile(const QString &filePath)
{
    enqueueFor<QFileDialog>(QStringLiteral("file \"%1\"").arg(filePath),
                            [filePath](QFileDialog *dialog) {
                                // selectFile() leaves the name field alone while it has the focus.
                                if (QWidget *focus = dialog->focusWidget())
                                    focus->clearFocus();
                                dialog->selectFile(filePath);
                                // accept() is protected in QFileDialog; through QDialog it still
                                // runs the file dialog's own checks.
                                static_cast<QDialog *>(dialog)->accept();
                                return true;
                            });
}

void ModalAnswerer::enterText(const QString &text)
{
    enqueueFor<QInputDialog>(QStringLiteral("input \"%1\"").arg(text),
                             [text](QInputDialog *dialog) {
                                 // The text is converted to suit the mode: "42" sets 42 in an int
                                 // dialog, and text that does not parse gives 0.
                                 switch (dialog->inputMode()) {
                                 case QInputDialog::IntInput:
                                     dialog->setIntValue(text.toInt());
                                     break;
                                 case QInputDialog::DoubleInput:
                                     dialog->setDoubleValue(text.toDouble());
                                     break;
                                 case QInputDialog::TextInput:
                                     dialog->setTextValue(text);
                                     break;
                                 }
                                 dialog->accept();
                                 return true;
                             });
}

void ModalAnswerer::answerWith(const QString &what, const Handler &handler)
{
    enqueue(what, [handler](QWidget *widget) {
        // A false from a custom handler means Again, never Unsuitable, so it is asked again on
        // each tick for as long as the same widget stays up.
        return handler(widget) ? Outcome::Done : Outcome::Again;
    });
}

int ModalAnswerer::pendingAnswers() const
{
    return m_answers.size();
}

QList<ModalAnswerer::Shown> ModalAnswerer::shown() const
{
    return m_shown;
}

QStringList ModalAnswerer::failures() const
{
    return m_failures;
}

void ModalAnswerer::enqueue(const QString &what, const std::function<Outcome(QWidget *)> &act)
{
    m_answers.enqueue(Answer{what, act});
}

void ModalAnswerer::poll()
{
    // One response already posted and not yet started; a second would take the next answer for the
    // same widget.
    if (m_bResponding)
        return;
    QWidget *widget = QApplication::activePopupWidget();
    // A menu is preferred over the modal dialog because a popup opened from a dialog sits on top
    // of it.
    if (widget && !qobject_cast<QMenu *>(widget))
        return; // a combo box list or the like: not ours to answer
    if (!widget)
        widget = QApplication::activeModalWidget();
    // A widget not yet visible is left for a later tick.
    if (!widget || !widget->isVisible())
        return;
    // Answer from a queued call rather than inside this timer's slot: an
    // answer may open the next dialog, and a timer does not fire again while
    // its own slot runs.
    m_bResponding = true;
    // The widget may be destroyed before the queued call runs; the QPointer then goes null and
    // nothing is done.
    const QPointer<QWidget> target(widget);
    QMetaObject::invokeMethod(
            this,
            [this, target] {
                // Cleared before respond(), because an answer that opens a nested exec() would
                // otherwise keep poll() from answering that next dialog.
                m_bResponding = false;
                if (target && target->isVisible())
                    respond(target);
            },
            Qt::QueuedConnection);
}

void ModalAnswerer::respond(QWidget *widget)
{
    // A widget that a handler is waiting on was recorded when it first came.
    if (widget != m_pWaitingOn)
        record(widget);
    // Waiting applies to one widget only; if another widget appears instead, it gets recorded and
    // the queue moves on.
    m_pWaitingOn = nullptr;
    if (m_answers.isEmpty()) {
        dismiss(widget, QStringLiteral("unexpected %1").arg(describe(widget)));
        return;
    }
    // Taken off the queue before acting: the answer may open the next dialog,
    // which must get the next answer.
    const Answer answer = m_answers.dequeue();
    switch (answer.act(widget)) {
    case Outcome::Done:
        break;
    case Outcome::Again:
        // Back at the front, so the same answer is tried on the next tick.
        m_answers.prepend(answer);
        m_pWaitingOn = widget;
        break;
    case Outcome::Unsuitable:
        dismiss(widget, QStringLiteral("%1 does not suit %2").arg(answer.what, describe(widget)));
        break;
    }
}

void ModalAnswerer::record(const QWidget *widget)
{
    // Text stays empty for dialogs other than message and input boxes.
    Shown shown{QString::fromLatin1(widget->metaObject()->className()), widget->windowTitle(), {}};
    if (const auto *box = qobject_cast<const QMessageBox *>(widget)) {
        shown.text = box->text();
    } else if (const auto *input = qobject_cast<const QInputDialog *>(widget)) {
        shown.text = input->labelText();
    } else if (const auto *menu = qobject_cast<const QMenu *>(widget)) {
        shown.title = menu->title();
        QStringList entries;
        const QList<QAction *> actions = menu->actions();
        for (const QAction *action : actions) {
            // Disabled entries are listed too, with their raw text, '&' included.
            if (!action->isSeparator() && action->isVisible())
                entries << action->text();
        }
        shown.text = entries.join(QLatin1Char('\n'));
    }
    m_shown.append(shown);
}

void ModalAnswerer::dismiss(QWidget *widget, const QString &why)
{
    // Recorded before closing, so the report exists whatever the close triggers.
    m_failures.append(why);
    if (auto *menu = qobject_cast<QMenu *>(widget))
        menu->close();
    else if (auto *dialog = qobject_cast<QDialog *>(widget))
        dialog->reject();
    else
        widget->close();
}
