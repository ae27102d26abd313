#pragma once
// A session signed in with a USB token (Auth_Type 2) watches the token: its removal,
// or a new insertion, asks the disconnect question, once per session. No poll runs
// while a box or question is open; a change made meanwhile is seen at the first poll
// after it closes.

#include <functional>

#include "platform/token/token.h"

namespace zep::client {

class TokenChangeQuestion {
  public:
    using Poll = std::function<platform::TokenPresenceWatch::Change()>;

    // poll: the token's change since the last poll (TokenPresenceWatch::poll);
    // boxOpen: whether a box or question is open; ask: the disconnect question.
    TokenChangeQuestion(Poll poll, std::function<bool()> boxOpen, std::function<void()> ask)
        : poll_(std::move(poll)), boxOpen_(std::move(boxOpen)), ask_(std::move(ask)) {}

    // One look at the token (the owner's timer, every second). False once the question
    // was asked: there is nothing more to watch.
    bool check() {
        if (!watching_ || boxOpen_()) {
            return watching_;
        }
        if (poll_() == platform::TokenPresenceWatch::Change::None) {
            return true;
        }
        watching_ = false;
        ask_();
        return false;
    }

  private:
    Poll poll_;
    std::function<bool()> boxOpen_;
    std::function<void()> ask_;
    bool watching_ = true;
};

}  // namespace zep::client
