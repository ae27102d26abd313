#pragma once
// The print link's progress window (TfrmProgress): a small borderless window that
// stays on top and shows what the print channel is receiving: the job's state, the
// transfer rate, the elapsed and the estimated time and a bar. It sits directly above
// the print service's window when that is shown, else in the bottom-right corner of
// the work area, and hides itself 5 seconds after a job is complete.
//
// A job that ends without a file (the job folder cannot be made, the disk is full, the
// server sends more than it announced) shows the failure text instead; that stays
// until the window is clicked, the next job starts or 30 seconds have passed.
//
// Threads: the window lives on the GUI thread. The IProgressView calls may come from
// any thread; calls from another thread are queued to the GUI thread.

#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "printlink/CCPrintMain.h"

class QLabel;
class QProgressBar;

namespace zep::printlink {

// What the window looks like: its texts, font and colours.
struct ProgressLook {
    // Language text by key ("Print_Label1"...); empty for a missing key.
    std::function<std::string(std::string_view key)> text;
    QFont font;
    int colorScheme = 0;  // [ClientSet] ColorScheme: 0 black, 1 blue, 2 silver
};

// The look of this installation: the print link's language file beside the program,
// its [FONT] section and the colour scheme of the user's Farms.ini.
ProgressLook loadProgressLook();

// The title of the print service's main window, which the window stands above.
inline constexpr char kPrintHostWindowTitle[] = "ZepPrintHost_Main";

class TfrmProgress : public QWidget, public IProgressView {
    Q_OBJECT
  public:
    // Client size of the window.
    static constexpr int kWidth = 450;
    static constexpr int kHeight = 131;
    // How long a finished job stays shown, and a failed one at most.
    static constexpr std::chrono::milliseconds kCloseAfter{5000};
    static constexpr std::chrono::milliseconds kFailureShownFor{30000};

    explicit TfrmProgress(ProgressLook look);
    ~TfrmProgress() override;

    // IProgressView.
    void Start(std::int64_t total) override;
    void Progress(std::int64_t received) override;
    void Finished() override;
    void Failed(const std::string& why) override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void onUiThread(std::function<void()> work);
    void doStart(std::int64_t total);
    void doProgress(std::int64_t received);
    void doFinished();
    void doFailed();
    void tmrZipTimer();
    void tmrCloseTimer();
    // Above the print service's window when it is shown, else the work area's corner.
    void place();
    void showOnTop();
    QString text(std::string_view key) const;
    void setInfo(const QString& info, bool failure);

    ProgressLook look_;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* lblInfo = nullptr;
    QLabel* lblRate = nullptr;
    QLabel* lblTransTime = nullptr;
    QLabel* lblTransAllTimes = nullptr;
    QProgressBar* pbRecData = nullptr;
    QTimer tmrZip;
    QTimer tmrClose;

    std::int64_t total_ = 0;
    std::int64_t ticks_ = 0;
    std::chrono::steady_clock::time_point started_;
};

// The window as the library holds it: made only when the process has a widget
// application and on its thread; null otherwise (a headless host). Closing the
// application leaves the window to the process's end.
std::unique_ptr<IProgressView> makeProgressView();

}  // namespace zep::printlink
