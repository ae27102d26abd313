#pragma once
// One QApplication per test program, without a display, and the screenshot helper.

#include <QApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zep::client::forms::testing {

inline QApplication& application() {
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "client_forms_test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Runs the event loop until the condition holds; false when it still does not after
// `ms` milliseconds (a generous bound for a loaded machine, not a timing check).
template <class Condition>
bool waitUntil(Condition condition, int ms = 10000) {
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

// Saves what the widget shows as ZEP_SCREENSHOT_DIR/<name>.png for people to look at.
inline bool saveShot(QWidget& widget, const std::string& name) {
    std::filesystem::create_directories(ZEP_SCREENSHOT_DIR);
    return widget.grab().save(
        QString::fromStdString(std::string(ZEP_SCREENSHOT_DIR) + "/" + name + ".png"));
}

}  // namespace zep::client::forms::testing
