#pragma once
// What the agent's dialogs share: message boxes that tests can answer, the language
// font and texts, the status pictures, and gateway requests run off the UI thread.
#include <QEventLoop>
#include <QFont>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <string>
#include "common/lang/LanguageStyle.h"

namespace zep::agent::dialogs {

enum class BoxKind { Information, Warning, Error, Question };
// Shows a message box owned by parent and returns when the user has answered it: true
// for OK or Yes (a question's No gives false).
using MessageFn =
    std::function<bool(QWidget* parent, BoxKind kind, const QString& caption, const QString& text)>;
// Plain QMessageBox boxes.
MessageFn standardMessages();

// Window managers cut a title that is wider than its window, and a box with a short
// text is narrow: the box is made wide enough for its caption and the title bar's
// icon and buttons. Called once the caption is set, before the box is shown.
void fitCaption(QMessageBox& box);

inline QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
inline std::string stdText(const QString& s) {
    return s.toStdString();
}

// The dialog font from the language file ("Name", and "size" with 9 when not a number).
QFont languageFont(const lang::AgentLanguage& language);

// The farm's connection test state as a picture: 0 not tested, 1 reachable, 2 failed.
QPixmap statusPicture(int state, int size = 16);

// Runs work on a worker thread while the UI thread keeps handling events (painting,
// the busy cursor), and returns its result. Used where the flow needs the answer
// before it can go on, as with the password policy before its dialog opens.
template <class Work>
auto runAndWait(Work work) -> decltype(work()) {
    using Result = decltype(work());
    QFutureWatcher<Result> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(std::move(work)));
    if (!watcher.isFinished()) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return watcher.result();
}

}  // namespace zep::agent::dialogs
