#pragma once
// The window's side of the shared clipboard: the desktop's clipboard is offered to the
// session whenever it changes, and what the server copies lands on the desktop's
// clipboard. Only sessions that redirect the clipboard take part.
//
// UI thread only.

#include <QObject>

#include "client/session/frontend.h"

namespace zep::client::channels {

class ClipboardChannel final : public QObject, public IClipboardSink {
    Q_OBJECT
  public:
    explicit ClipboardChannel(QObject* parent = nullptr);
    ~ClipboardChannel() override;

    // IClipboardSink
    void attachControl(platform::rdp::IRdpControl& control) override;
    void detachControl() override;
    void onRemoteClipboard(const platform::rdp::ClipboardContent& content) override;

  private:
    // The desktop's clipboard changed: the session gets it (not when we set it).
    void localClipboardChanged();

    platform::rdp::IRdpControl* control_ = nullptr;
    bool settingClipboard_ = false;
};

}  // namespace zep::client::channels
