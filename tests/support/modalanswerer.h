#ifndef MODALANSWERER_H
#define MODALANSWERER_H

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QStringList>
#include <QTimer>

#include <functional>

// Answers the modal dialogs and popup menus that code under test opens with
// exec(), so headless tests never block, and records what they showed.
//
// Queue the answers before running the code; each answer is used, in order,
// for the next modal dialog (QApplication::activeModalWidget()) or popup menu
// (QApplication::activePopupWidget()) that appears:
//
//     ModalAnswerer answerer;
//     answerer.pressButton(QMessageBox::Yes);   // "really delete?"
//     answerer.chooseFile(dir.filePath("a.json"));
//     page.onSaveClicked();                     // runs both dialogs
//     QCOMPARE(answerer.shown().at(0).text, QString("..."));
//     QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
//
// A dialog or menu that appears with no answer left, or that does not suit
// the answer in turn (no such button or entry, a menu where a dialog was
// expected), is rejected or closed and reported in failures(); so an
// unexpected box fails the test instead of hanging it. Answers are given from
// a timer, so the code under test must run an event loop (exec() does).
class ModalAnswerer : public QObject
{
    Q_OBJECT
public:
    // What one answered dialog or menu showed.
    struct Shown
    {
        QString className; // e.g. "QMessageBox", "QFileDialog", "QMenu"
        QString title; // window title; a menu's title
        QString text; // message-box or input-dialog text; a menu's entries, one per line
    };

    // Called with the modal dialog or popup menu; returns false to be asked
    // again on the next tick (e.g. while waiting for a state), true when done.
    using Handler = std::function<bool(QWidget *)>;

    explicit ModalAnswerer(QObject *parent = nullptr);
    ~ModalAnswerer() override;

    // QDialog::accept(); a message box gets its accepting (Ok/Yes/...) button clicked.
    void accept();
    // QDialog::reject(); a menu is closed without choosing.
    void reject();
    // Clicks this standard button of a QMessageBox.
    void pressButton(QMessageBox::StandardButton button);
    // Chooses the enabled top-level entry with this text (mnemonic '&' ignored) in a QMenu.
    void triggerMenu(const QString &text);
    // Selects this file (best an absolute path) in a QFileDialog and accepts it.
    // An existing file in a save dialog raises Qt's overwrite question: queue
    // pressButton(QMessageBox::Yes) after this answer.
    void chooseFile(const QString &filePath);
    // Sets the value of a QInputDialog (text, item, int or double, after its mode) and accepts.
    void enterText(const QString &text);
    // Any other answer; 'what' names it in failures().
    void answerWith(const QString &what, const Handler &handler);

    int pendingAnswers() const;
    QList<Shown> shown() const;
    QStringList failures() const;

private:
    enum class Outcome { Done, Again, Unsuitable };
    struct Answer
    {
        QString what;
        std::function<Outcome(QWidget *)> act;
    };

    void enqueue(const QString &what, const std::function<Outcome(QWidget *)> &act);
    // An answer for one kind of widget; act returns false when the widget
    // shown does not suit the answer (no such button, entry, ...).
    template<class Kind, class Act> void enqueueFor(const QString &what, Act act)
    {
        enqueue(what, [act](QWidget *widget) {
            Kind *typed = qobject_cast<Kind *>(widget);
            return typed && act(typed) ? Outcome::Done : Outcome::Unsuitable;
        });
    }
    void poll();
    void respond(QWidget *widget);
    void record(const QWidget *widget);
    void dismiss(QWidget *widget, const QString &why);

    QTimer m_timer;
    QQueue<Answer> m_answers;
    QList<Shown> m_shown;
    QStringList m_failures;
    QPointer<QWidget> m_pWaitingOn; // shown, and a handler asked to be called again
    bool m_bResponding = false; // an answer is posted and has not started yet
};

#endif // MODALANSWERER_H
