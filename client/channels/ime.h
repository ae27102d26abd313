#pragma once
// The window's side of the input method. The shell channel sets it up when the
// server's shell starts and tells where the server's caret is; this build composes
// text with the desktop's own input method on the session picture, so there is no
// composition window of ours to place yet.
//
// UI thread only.

#include "client/session/frontend.h"

namespace zep::client::channels {

class ImeChannel final : public IImeSink {
  public:
    void setUpIme() override {}
    void tearDownIme() override {}
    void positionImeWindow(const channel::PackedRect& caret) override { (void)caret; }
};

}  // namespace zep::client::channels
