#include "client/session/headless.h"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <iostream>
#include <nlohmann/json.hpp>

#include "client/session/clientsession.h"
#include "common/codepage/codepage.h"

namespace zep::client {

namespace {

// The channel message's tag: its first four characters.
std::string tagOf(std::string_view data) {
    std::string tag(data.substr(0, std::min<size_t>(4, data.size())));
    for (char& c : tag) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            c = '?';
        }
    }
    return tag;
}

// Texts may come from a server in any shape: never let them break the JSON line.
std::string safeText(std::string_view text) {
    return codepage::sanitizeUtf8(text);
}

int signalPipe[2] = {-1, -1};

// Async-signal-safe: the byte goes out through the raw system call, not through the
// write() the traffic meter puts in front of libc's, and the interrupted code finds
// errno as it left it. The socket does not block: when it is full, a byte is already
// waiting, which is all the loop needs to know.
void onSignal(int signal) {
    const int savedErrno = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const long n = ::syscall(SYS_write, signalPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

HeadlessFrontEnd::HeadlessFrontEnd(std::ostream& out, std::function<void()> close)
    : out_(out), close_(std::move(close)) {}

void HeadlessFrontEnd::line(const std::string& json) {
    out_ << json << '\n' << std::flush;
}

void HeadlessFrontEnd::setStepText(const std::string& text) {
    line(nlohmann::json{{"step", safeText(text)}}.dump());
}

void HeadlessFrontEnd::showBox(const BoxRequest& box) {
    nlohmann::json j;
    j["box"] = box.key.empty() ? nlohmann::json(nullptr) : nlohmann::json(box.key);
    j["caption"] = box.captionKey;
    j["text"] = safeText(box.text);
    line(j.dump());
}

bool HeadlessFrontEnd::askQuestion(const BoxRequest& question) {
    line(nlohmann::json{{"question", question.key}, {"answer", true}}.dump());
    return true;
}

void HeadlessFrontEnd::showWindow(const session::Region&) {
    line(nlohmann::json{{"window", "shown"}}.dump());
}

void HeadlessFrontEnd::closeWindow() {
    if (closing_) {
        return;
    }
    closing_ = true;
    // The window's close runs from the event loop, never inside the session's call.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this] {
            closing_ = false;
            close_();
        },
        Qt::QueuedConnection);
}

session::Rect HeadlessFrontEnd::workArea() const {
    return {0, 0, 1024, 768};
}

void HeadlessFrontEnd::sessionSize(const session::WindowGeometry& geometry, int& width, int& height,
                                   int& scalePercent) const {
    width = std::max(geometry.frame.width, 200);
    height = std::max(geometry.frame.height, 200);
    scalePercent = 100;
}

void HeadlessFrontEnd::reportSessionEvent(std::uint16_t code, std::int32_t param) {
    line(nlohmann::json{{"event", code}, {"param", param}}.dump());
}

void HeadlessFrontEnd::reportChannelMessage(std::string_view channel, bool outgoing,
                                            std::string_view data) {
    line(nlohmann::json{{"channel", safeText(channel)},
                        {"dir", outgoing ? "out" : "in"},
                        {"tag", tagOf(data)},
                        {"bytes", data.size()}}
             .dump());
}

int runHeadless(int argc, char** argv, const std::vector<std::string>& sessionArgs,
                bool acceptNewCertificate) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ZepClient"));

    ClientSession* sessionPtr = nullptr;
    HeadlessFrontEnd front(std::cout, [&sessionPtr] {
        // The window's close handler: the session decides whether it may close now.
        if (sessionPtr == nullptr || sessionPtr->FormClose()) {
            QCoreApplication::exit(sessionPtr ? sessionPtr->exitCode() : 1);
        }
    });
    SessionOptions options;
    options.headless = true;
    options.acceptNewCertificate = acceptNewCertificate;
    options.desktopIntegration = false;
    ClientSession session(front, options);
    sessionPtr = &session;

    // SIGTERM and SIGINT: the first asks the session to close as the window would, a
    // second ends the process at once.
    int signals = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) == 0) {
        notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &app, [&] {
            char byte = 0;
            [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
            if (++signals > 1) {
                std::cout << nlohmann::json{{"exit", "signal"}}.dump() << std::endl;
                ::_exit(130);
            }
            session.closeWithoutQuestion();
        });
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }

    bool started = false;
    QMetaObject::invokeMethod(
        &app, [&] { started = session.start(sessionArgs); }, Qt::QueuedConnection);
    const int rc = QCoreApplication::exec();
    session.FormDestroy();
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    (void)started;
    return rc;
}

}  // namespace zep::client
