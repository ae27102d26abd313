/*
 * Keeps the owner's copy of FreeRDP's software GDI frame and turns FreeRDP's paint, resize and
 * pointer callbacks into calls queued to the owner thread. attach checks the desktop size, starts
 * the GDI and installs the callbacks of PictureCallbacks. On each EndPaint the invalid regions are
 * copied into pixels_ under mutex_ and gathered as dirty rectangles, and at most one queued call
 * delivers them through OnPaint. DesktopResize resizes the GDI and retakes the whole frame through
 * takeWhole. Pointer shapes are converted to premultiplied BGRA when created, and a copy is posted
 * to OnPointer when one is set.
 */
#include "platform/rdp/picture.h"

#include <freerdp/codec/color.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/graphics.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/rdp/callbackguard.h"
#include "platform/rdp/freerdpcontext.h"
#include "platform/rdp/limits.h"
#include "platform/rdp/rdplog.h"
#include "platform/rdp/session.h"

namespace zep::platform::rdp {

namespace {

// Once 32 rectangles are pending, addDirty merges them and the new one into one bounding
// rectangle, so the list never grows past 32 however many paints arrive before the owner runs.
constexpr std::size_t kMaxDirty = 32;  // beyond: one rectangle around them all
// Caps the converted pointer buffer at 384 * 384 * 4 = 589,824 bytes.
constexpr UINT32 kMaxPointerSide = 384;

// A pointer shape as FreeRDP allocates it, with our converted copy.
struct ControlPointer {
    // Must stay first: attach sets pointer.size to sizeof(ControlPointer), and the callbacks cast
    // the rdpPointer* they receive back to ControlPointer*.
    rdpPointer pointer;
    // Owned here: set by pointerNew only after a successful conversion, deleted by pointerFree.
    PointerShape* shape;
};

SessionPicture& pictureOf(rdpContext* context) {
    return sessionOf(context)->picture;
}

}  // namespace

// The C entry points FreeRDP calls, each guarded.
struct PictureCallbacks {
    static BOOL beginPaint(rdpContext* context) {
        return guarded(context, "begin paint", BOOL(FALSE), [&]() -> BOOL {
            HGDI_WND hwnd = context->gdi->primary->hdc->hwnd;
            // Clears the invalid region, so endPaint sees only what this update drew.
            hwnd->invalid->null = TRUE;
            hwnd->ninvalid = 0;
            return TRUE;
        });
    }

    static BOOL endPaint(rdpContext* context) {
        return guarded(context, "end paint", BOOL(FALSE), [&]() -> BOOL {
            SessionPicture& picture = pictureOf(context);
            const rdpGdi* gdi = context->gdi;
            HGDI_WND hwnd = gdi->primary->hdc->hwnd;
            // Nothing was drawn since beginPaint, so nothing is copied and no paint is queued.
            if (hwnd->invalid->null) {
                return TRUE;
            }
            std::lock_guard lock(picture.mutex_);
            // Uses the per-region list when it holds 1 to 16 entries; otherwise falls back to the
            // single bounding invalid rectangle.
            if (hwnd->ninvalid > 0 && hwnd->ninvalid <= 16 && hwnd->cinvalid) {
                for (INT32 i = 0; i < hwnd->ninvalid; ++i) {
                    const GDI_RGN& r = hwnd->cinvalid[i];
                    picture.copyArea(gdi, geometry::Rect{r.x, r.y, r.w, r.h});
                }
            } else {
                picture.copyArea(gdi, geometry::Rect{hwnd->invalid->x, hwnd->invalid->y,
                                                     hwnd->invalid->w, hwnd->invalid->h});
            }
            // Called with the lock held, as postPaint requires.
            picture.postPaint();
            return TRUE;
        });
    }

    // The desktop the server chose fits what was asked (limits.h); otherwise the
    // session ends instead of holding a picture of up to 65535 x 65535 three times.
    static bool sizeAllowed(rdpContext* context) {
        const rdpSettings* settings = context->settings;
        const UINT32 w = freerdp_settings_get_uint32(settings, FreeRDP_DesktopWidth);
        const UINT32 h = freerdp_settings_get_uint32(settings, FreeRDP_DesktopHeight);
        const HostSettings& host = sessionOf(context)->settings.host;
        if (desktopSizeAllowed(w, h, host.width, host.height)) {
            return true;
        }
        logLine("the server chose a desktop of " + std::to_string(w) + " x " + std::to_string(h) +
                " for a session of " + std::to_string(host.width) + " x " +
                std::to_string(host.height) + ": refused");
        return false;
    }

    static BOOL desktopResize(rdpContext* context) {
        return guarded(context, "desktop resize", BOOL(FALSE), [&]() -> BOOL {
            rdpSettings* settings = context->settings;
            if (!sizeAllowed(context)) {
                return FALSE;
            }
            // The GDI is resized first so that takeWhole reads the new gdi->width and gdi->height.
            if (!gdi_resize(context->gdi,
                            freerdp_settings_get_uint32(settings, FreeRDP_DesktopWidth),
                            freerdp_settings_get_uint32(settings, FreeRDP_DesktopHeight))) {
                return FALSE;
            }
            pictureOf(context).takeWhole(context->gdi);
            return TRUE;
        });
    }

    static void postPointer(rdpContext* context, std::optional<PointerShape> shape) {
        // The shape is moved into the queued call, so the owner gets its own copy; the pointer
        // handed to OnPointer is valid only during that call.
        pictureOf(context).post_([shape = std::move(shape)](OwnerState& o) {
            if (o.events.OnPointer) {
                o.events.OnPointer(shape ? &*shape : nullptr);
            }
        });
    }

    static BOOL pointerNew(rdpContext* context, rdpPointer* pointer) {
        return guarded(context, "new pointer", BOOL(FALSE), [&]() -> BOOL {
            auto* p = reinterpret_cast<ControlPointer*>(pointer);
            auto shape = std::make_unique<PointerShape>();
            // A side over 384 makes pointerNew return FALSE; the unique_ptr then frees the shape
            // and p->shape is not assigned.
            shape->width = static_cast<int>(pointer->width);
            shape->height = static_cast<int>(pointer->height);
            shape->hotX = static_cast<int>(pointer->xPos);
            shape->hotY = static_cast<int>(pointer->yPos);
            if (pointer->width > kMaxPointerSide || pointer->height > kMaxPointerSide) {
                return FALSE;
            }
            // The size is computed in size_t; a 0-wide or 0-high pointer gives an empty buffer and
            // skips the copy.
            shape->bgra.assign(static_cast<std::size_t>(pointer->width) * pointer->height * 4, 0);
            if (!shape->bgra.empty() &&
                !freerdp_image_copy_from_pointer_data(
                    shape->bgra.data(), PIXEL_FORMAT_BGRA32, pointer->width * 4, 0, 0,
                    pointer->width, pointer->height, pointer->xorMaskData, pointer->lengthXorMask,
                    pointer->andMaskData, pointer->lengthAndMask, pointer->xorBpp,
                    &context->gdi->palette)) {
                return FALSE;
            }
            // Premultiply for the UI.
            for (std::size_t i = 0; i + 3 < shape->bgra.size(); i += 4) {
                const unsigned a = shape->bgra[i + 3];
                for (std::size_t k = 0; k < 3; ++k) {
                    shape->bgra[i + k] = static_cast<std::uint8_t>(shape->bgra[i + k] * a / 255);
                }
            }
            p->shape = shape.release();
            return TRUE;
        });
    }

    // Cannot throw: nothing to guard.
    static void pointerFree(rdpContext*, rdpPointer* pointer) noexcept {
        auto* p = reinterpret_cast<ControlPointer*>(pointer);
        delete p->shape;
        p->shape = nullptr;
    }

    static BOOL pointerSet(rdpContext* context, const rdpPointer* pointer) {
        return guarded(context, "set pointer", BOOL(FALSE), [&]() -> BOOL {
            const auto* p = reinterpret_cast<const ControlPointer*>(pointer);
            // A pointer whose conversion failed has no shape and is ignored.
            if (p->shape) {
                postPointer(context, *p->shape);
            }
            return TRUE;
        });
    }

    static BOOL pointerSetNull(rdpContext* context) {
        return guarded(context, "hide pointer", BOOL(FALSE), [&]() -> BOOL {
            // An empty 0 x 0 shape tells the owner to hide the pointer.
            postPointer(context, PointerShape{});
            return TRUE;
        });
    }

    static BOOL pointerSetDefault(rdpContext* context) {
        return guarded(context, "default pointer", BOOL(FALSE), [&]() -> BOOL {
            // nullopt reaches OnPointer as nullptr, which means the default arrow.
            postPointer(context, std::nullopt);
            return TRUE;
        });
    }

    // Position requests from the server are accepted and ignored.
    static BOOL pointerSetPosition(rdpContext*, UINT32, UINT32) noexcept { return TRUE; }
};

SessionPicture::SessionPicture(PostToOwner post) : post_(std::move(post)) {}

bool SessionPicture::attach(rdpContext* context) {
    // The size is checked before gdi_init, so an oversized desktop fails attach without starting
    // the GDI.
    if (!PictureCallbacks::sizeAllowed(context) ||
        !gdi_init(context->instance, PIXEL_FORMAT_BGRA32)) {
        return false;
    }
    context->update->BeginPaint = PictureCallbacks::beginPaint;
    context->update->EndPaint = PictureCallbacks::endPaint;
    context->update->DesktopResize = PictureCallbacks::desktopResize;
    rdpPointer pointer{};
    pointer.size = sizeof(ControlPointer);
    pointer.New = PictureCallbacks::pointerNew;
    pointer.Free = PictureCallbacks::pointerFree;
    pointer.Set = PictureCallbacks::pointerSet;
    pointer.SetNull = PictureCallbacks::pointerSetNull;
    pointer.SetDefault = PictureCallbacks::pointerSetDefault;
    pointer.SetPosition = PictureCallbacks::pointerSetPosition;
    graphics_register_pointer(context->graphics, &pointer);
    // Taken only after the callbacks are in place, so the first frame is copied and a paint is
    // queued.
    takeWhole(context->gdi);
    return true;
}

void SessionPicture::read(const std::function<void(const Picture&)>& reader) const {
    std::lock_guard lock(mutex_);
    Picture picture;
    // bits is null until a frame has been taken.
    picture.bits = pixels_.empty() ? nullptr : pixels_.data();
    picture.width = width_;
    picture.height = height_;
    // Rows in pixels_ are tightly packed at 4 bytes per pixel.
    picture.stride = width_ * 4;
    reader(picture);
}

void SessionPicture::postPaint() {
    // A paint already queued will pick up the new rectangles when it runs.
    if (paintPosted_) {
        return;
    }
    paintPosted_ = true;
    // Capturing this relies on PostToOwner's promise that whatever the call touches stays alive
    // until it has run.
    post_([this](OwnerState& o) {
        std::vector<geometry::Rect> rects;
        {
            std::lock_guard lock(mutex_);
            // Taking the rectangles and clearing paintPosted_ in one locked step means any
            // rectangle added later queues a new paint.
            rects.swap(dirty_);
            paintPosted_ = false;
        }
        // OnPaint runs outside the lock, so the handler can call readPicture, which takes the same
        // lock.
        if (!rects.empty() && o.events.OnPaint) {
            o.events.OnPaint(rects);
        }
    });
}

void SessionPicture::addDirty(const geometry::Rect& r) {
    if (dirty_.size() >= kMaxDirty) {
        // Example: pending {0,0,10,10} and new {20,5,5,5} merge to left 0, top 0, x2 25, y2 10,
        // which gives {0,0,25,10}.
        geometry::Rect all = r;
        for (const geometry::Rect& d : dirty_) {
            const int x2 = std::max(all.left + all.width, d.left + d.width);
            const int y2 = std::max(all.top + all.height, d.top + d.height);
            all.left = std::min(all.left, d.left);
            all.top = std::min(all.top, d.top);
            all.width = x2 - all.left;
            all.height = y2 - all.top;
        }
        dirty_.assign(1, all);
    } else {
        dirty_.push_back(r);
    }
}

void SessionPicture::copyArea(const rdpGdi* gdi, geometry::Rect r) {
    // Clips to the copy. With width_ 100, a rectangle at left -10 with width 30 has x2 = 20 and
    // left 0, so it becomes 20 wide.
    const int x2 = std::min(r.left + r.width, width_);
    const int y2 = std::min(r.top + r.height, height_);
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    // When clipping leaves nothing, or the GDI has no buffer, nothing is copied and no dirty
    // rectangle is added.
    if (x2 <= r.left || y2 <= r.top || !gdi->primary_buffer) {
        return;
    }
    r.width = x2 - r.left;
    r.height = y2 - r.top;
    // The copy is made row by row because the GDI buffer uses its own stride (gdi->stride), which
    // may differ from width_ * 4.
    const std::size_t stride = static_cast<std::size_t>(width_) * 4;
    for (int y = r.top; y < y2; ++y) {
        std::memcpy(pixels_.data() + static_cast<std::size_t>(y) * stride +
                        static_cast<std::size_t>(r.left) * 4,
                    gdi->primary_buffer + static_cast<std::size_t>(y) * gdi->stride +
                        static_cast<std::size_t>(r.left) * 4,
                    static_cast<std::size_t>(r.width) * 4);
    }
    addDirty(r);
}

void SessionPicture::takeWhole(const rdpGdi* gdi) {
    const int w = static_cast<int>(gdi->width);
    const int h = static_cast<int>(gdi->height);
    bool resized = false;
    {
        std::lock_guard lock(mutex_);
        // Computed before width_ and height_ are overwritten.
        resized = w != width_ || h != height_;
        width_ = w;
        height_ = h;
        pixels_.assign(static_cast<std::size_t>(w) * h * 4, 0);
        // The old rectangles refer to the previous frame, and the whole-frame copy below replaces
        // them.
        dirty_.clear();
        copyArea(gdi, geometry::Rect{0, 0, w, h});
        postPaint();
    }
    // Posted after the paint, so on the owner thread OnPaint runs before OnDesktopResize.
    if (resized) {
        post_([w, h](OwnerState& o) {
            if (o.events.OnDesktopResize) {
                o.events.OnDesktopResize(w, h);
            }
        });
    }
}

}  // namespace zep::platform::rdp
