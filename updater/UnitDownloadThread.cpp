#include "updater/UnitDownloadThread.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/base/paths.h"
#include "platform/net/farmproxy.h"
#include "platform/net/http.h"
#include "updater/rules.h"

namespace zep::updater {
namespace {

namespace fs = std::filesystem;

QString qs(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// A new, empty file of this user's own in the temporary folder; nullopt on failure
// (errno set).
std::optional<fs::path> newTemporaryFile() {
    std::string pattern = (platform::tempDir() / "ZepDownload-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        return std::nullopt;
    }
    ::close(fd);
    return fs::path(pattern);
}

}  // namespace

TDownload::TDownload(QObject* parent) : QThread(parent) {}

TDownload::~TDownload() {
    cancel();
    wait();
}

void TDownload::startTransfer() {
    Q_ASSERT(QThread::currentThread() == thread());
    Q_ASSERT(!isRunning());
    started_ = true;
    start();
}

void TDownload::cancel() {
    started_ = false;
}

void TDownload::run() {
    fs::path temporary = final_;
    fs::path finalName = final_;
    if (temporary.empty()) {
        const auto made = newTemporaryFile();
        if (!made) {
            const int error = errno;
            Q_EMIT transferError(static_cast<int>(platform::HttpResponse::Error::File), 0,
                                 qs(platform::tempDir()) + QStringLiteral(": ") +
                                     QString::fromUtf8(std::strerror(error)),
                                 QString());
            started_ = false;
            Q_EMIT transferEnd(QString(), QString(), false);
            return;
        }
        temporary = *made;
    }

    platform::HttpRequest request;
    request.url = address_;
    // A client package may be large and the way to it slow; the user sees the size and
    // the progress and can cancel at any time. A transfer that stalls for the request's
    // stall time still ends with an error rather than waiting for ever.
    request.maxBodyBytes = std::numeric_limits<uint64_t>::max();
    request.connectTimeoutMs = 30000;
    request.proxy = platform::farmRequestProxy(proxy_, address_);

    bool begun = false;
    uint64_t reported = 0;
    const platform::HttpResponse response = platform::httpDownload(
        request, temporary,
        [&](uint64_t received, int64_t total) {
            if (!started_) {
                return false;
            }
            if (begun && received != reported) {
                reported = received;
                Q_EMIT transferProgress(static_cast<qint64>(received), total);
            }
            return true;
        },
        [&](const platform::HttpResponse& head, int64_t total) {
            if (finalName.empty()) {
                if (auto named = finalNameFor(temporary, head.contentDisposition)) {
                    finalName = *named;
                }
            }
            begun = true;
            Q_EMIT transferBegin(total, qs(finalName));
            return started_.load();
        });

    if (!response.ok() && response.error != platform::HttpResponse::Error::Cancelled) {
        Q_EMIT transferError(static_cast<int>(response.error), static_cast<int>(response.status),
                             QString::fromStdString(response.message),
                             QString::fromStdString(response.location));
    }
    started_ = false;
    Q_EMIT transferEnd(qs(temporary), qs(finalName), response.ok());
}

}  // namespace zep::updater
