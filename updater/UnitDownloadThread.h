#pragma once
// TDownload: the updater's one transfer, on a thread of its own. The window sets it up
// (proxy block, address, final name), starts it once and may cancel it; the thread
// reports begin, progress, failure and end through signals that the window connects
// queued, so that every change of the window is made on the user-interface thread.
// The started flag is the only value both threads write.

#include <QString>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <string>

#include "common/farm/farm.h"

namespace zep::updater {

class TDownload : public QThread {
    Q_OBJECT
  public:
    explicit TDownload(QObject* parent = nullptr);
    // Cancels a transfer under way and waits for the thread.
    ~TDownload() override;

    // Set up before startTransfer(), on the thread that owns the object.
    void setProxy(const farm::TProxySettings& proxy) { proxy_ = proxy; }
    void setAddress(const std::string& address) { address_ = address; }
    // The file to write; without one the transfer writes a temporary file in a new
    // private folder (mode 0700) and the final file beside it is named by the
    // server's Content-Disposition, else by the address's path.
    void setFinalFileName(const std::filesystem::path& name) { final_ = name; }

    // Sets the started flag and runs the transfer. Once per object.
    void startTransfer();
    // Clears the started flag: the transfer stops at its next progress report (within
    // about a second even while nothing arrives).
    void cancel();
    bool started() const { return started_; }

  Q_SIGNALS:
    // Emitted on the worker thread, in this order: begin (at most once, when the
    // server's answer is in; total -1 when it announces no size), progress (bytes
    // written so far), error (a failed transfer, not a cancelled one; error is a
    // platform::HttpResponse::Error, location the address of a redirection answer),
    // end (always last; completed when the whole body is in the file).
    void transferBegin(qint64 total, const QString& finalName);
    void transferProgress(qint64 position, qint64 total);
    void transferError(int error, int status, const QString& detail, const QString& location);
    void transferEnd(const QString& temporaryName, const QString& finalName, bool completed);

  protected:
    void run() override;

  private:
    farm::TProxySettings proxy_;
    std::string address_;
    std::filesystem::path final_;
    std::atomic<bool> started_{false};
};

}  // namespace zep::updater
