#pragma once
// TfrmZipProgress: the packer's progress window ("frmZipProgress"): borderless, on top,
// centred on the screen, 362x63, a label lblTip and a progress bar pbZipProgress
// (0 to 100). The work runs on the thread that shows it, so every step repaints the
// window at once; it closes itself at 100.
//
// Created only when packing starts and the process has a GUI application; a host
// without one (a headless client, a test) gets no window at all.
//
// Threads: the GUI thread.

#include <memory>
#include <string>

#include "platform/files/zip.h"

class QWidget;
class QLabel;
class QProgressBar;

namespace zep::dirlink {

class TfrmZipProgress : public platform::files::IZipProgress {
  public:
    // `hostWindow`: the host's X11 window id, the transient parent; may be null.
    explicit TfrmZipProgress(void* hostWindow);
    ~TfrmZipProgress() override;

    void Start(const std::string& tip) override;
    void SetProgress(int percent) override;

  private:
    bool ensureWindow();

    void* hostWindow_;
    QWidget* window_ = nullptr;
    QLabel* lblTip_ = nullptr;
    QProgressBar* pbZipProgress_ = nullptr;
};

}  // namespace zep::dirlink
