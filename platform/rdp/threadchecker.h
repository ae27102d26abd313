#pragma once
// Checks that an object is used on the thread that created it (its owner's thread).
//
// Owns: the creating thread's id (debug builds only). check() may be called on any
// thread: in a build without NDEBUG a call from another thread prints which method was
// called and aborts; with NDEBUG it does nothing.

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace zep::platform::rdp {

class ThreadChecker {
  public:
    void check([[maybe_unused]] const char* method) const {
#ifndef NDEBUG
        if (std::this_thread::get_id() != owner_) {
            std::fprintf(stderr,
                         "%s called on another thread than the one that created the object; "
                         "it may only be used on its owner's thread\n",
                         method);
            std::abort();
        }
#endif
    }

  private:
#ifndef NDEBUG
    std::thread::id owner_ = std::this_thread::get_id();
#endif
};

}  // namespace zep::platform::rdp
