#pragma once
// The session picture: the owner's copy of FreeRDP's software GDI buffer, the dirty
// rectangles gathered for the next OnPaint, and the server's pointer shapes.
//
// Owns: the copy (pixels, size), the dirty rectangles and whether a paint is queued,
// under the picture lock. Pointer shapes are converted on the worker and handed over in
// queued calls.
//
// Threads: attach() and the GDI and pointer callbacks it registers run on the worker;
// read() on the owner thread (the reader runs with the lock held). OnPaint,
// OnDesktopResize and OnPointer are delivered on the owner thread through PostToOwner;
// one paint is queued at a time and rectangles gather until it runs.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/rdp/ownerstate.h"
#include "platform/rdp/rdpcontrol.h"

struct rdp_context;
struct rdp_gdi;

namespace zep::platform::rdp {

struct PictureCallbacks;

class SessionPicture {
  public:
    explicit SessionPicture(PostToOwner post);

    // Post-connect: starts FreeRDP's software GDI (32-bit BGRA), registers the paint,
    // resize and pointer callbacks and takes the whole picture. False when the GDI
    // could not start.
    bool attach(rdp_context* context);

    void read(const std::function<void(const Picture&)>& reader) const;

  private:
    friend struct PictureCallbacks;

    // With the lock held.
    void postPaint();
    void addDirty(const geometry::Rect& r);
    void copyArea(const rdp_gdi* gdi, geometry::Rect r);
    // Makes the copy the GDI's size and copies it whole (takes the lock).
    void takeWhole(const rdp_gdi* gdi);

    PostToOwner post_;
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> pixels_;
    int width_ = 0;
    int height_ = 0;
    std::vector<geometry::Rect> dirty_;
    bool paintPosted_ = false;
};

}  // namespace zep::platform::rdp
