#pragma once
// Holds the session's work back while a box or a question is open. A modal box runs
// its own event loop, so without this the control's events, the timers and other
// processes' requests would run inside it: a second box stacked on the first, a close
// while the user is still asked about the first. Work offered while a box is open
// waits and runs, in the order offered, once the last box has closed.
//
// Threads: one thread (the UI thread). Work run by the gate may open boxes itself.

#include <deque>
#include <functional>
#include <utility>

namespace zep::session {

class ModalGate {
  public:
    // While one lives, a box is open. Boxes may open inside boxes.
    class Box {
      public:
        explicit Box(ModalGate& gate) : gate_(gate) { ++gate_.open_; }
        ~Box() {
            --gate_.open_;
            gate_.replay();
        }
        Box(const Box&) = delete;
        Box& operator=(const Box&) = delete;

      private:
        ModalGate& gate_;
    };

    // Runs the work now, or after the open boxes have closed.
    void run(std::function<void()> work) {
        if (open_ > 0 || replaying_) {
            waiting_.push_back(std::move(work));
            return;
        }
        work();
    }

    bool boxOpen() const { return open_ > 0; }
    std::size_t waiting() const { return waiting_.size(); }
    // The session is gone: what waits is dropped.
    void clear() { waiting_.clear(); }

  private:
    void replay() {
        if (open_ > 0 || replaying_) {
            return;
        }
        // One replay at a time keeps the order: work offered during the replay queues
        // behind what already waits.
        replaying_ = true;
        while (open_ == 0 && !waiting_.empty()) {
            std::function<void()> work = std::move(waiting_.front());
            waiting_.pop_front();
            work();
        }
        replaying_ = false;
    }

    int open_ = 0;
    bool replaying_ = false;
    std::deque<std::function<void()>> waiting_;
};

}  // namespace zep::session
