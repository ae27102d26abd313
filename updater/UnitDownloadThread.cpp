#include "updater/UnitDownloadThread.h"

#include <fcntl.h>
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

// A new, empty file in a new folder of this user's own (mode 0700) in the temporary
// folder, so that nobody else can put anything under the name the file ends with;
// nullopt on failure (errno set).
std::optional<fs::path> newTemporaryFile() {
    std::string pattern = (platform::tempDir() / "ZepDownload-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        return std::nullopt;
    }
    const fs::path file = fs::path(pattern) / "download.part";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        ::rmdir(pattern.c_str());
        errno = error;
        return std::nullopt;
    }
    ::close(fd);
    return file;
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
                } else if (auto fromPath = addressFileName(address_)) {
                    finalName = temporary.parent_path() / *fromPath;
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
