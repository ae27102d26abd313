#pragma once
// The window's side of seamless mode: the canvas (the session window, cut to the
// remote windows' union) and the taskbar-button windows, one per remote top-level
// window. TMsgSml decides; this carries it out on the desktop, and hands what happens
// to the button windows back to TMsgSml as its DummyWindowCallbackProc events.
//
// On X11 a button window is a frameless top-level window whose bounding shape is one
// pixel outside itself (so it paints nothing and, the effective input shape being the
// bounding one, takes no click): the window manager still lists it in its taskbar and
// window switcher with its WM_CLASS ("TZep" + server handle), title (_NET_WM_NAME) and
// icon (_NET_WM_ICON).
//
// Shape updates of the canvas are coalesced: a burst of window moves in one turn of
// the event loop costs one XShape request.
//
// UI thread only.

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <cstdint>
#include <map>
#include <memory>

#include "common/seamless/msgsml.h"

class QWidget;

namespace zep::client::channels {

class BarWindow;

class SeamlessWindows final : public QObject, public seamless::ISmlHost {
    Q_OBJECT
  public:
    // canvas: the session window; badge: drawn over every application icon.
    SeamlessWindows(QWidget& canvas, QImage badge);
    ~SeamlessWindows() override;

    // The handler the button windows report to (none: their events are dropped).
    void setHandler(seamless::TMsgSml* handler) { handler_ = handler; }

    // The composite taskbar icon: the .ico image at 32x32 with the badge over it; the
    // badge alone when the bytes are no icon.
    static QImage compositeIcon(const std::string& ico, const QImage& badge);

    // ISmlHost
    std::uint32_t createBarWindow(const seamless::BarWindowInfo& info) override;
    void destroyBarWindow(std::uint32_t bar) override;
    bool barWindowExists(std::uint32_t bar) const override;
    void setBarTitle(std::uint32_t bar, const std::string& title) override;
    void setBarVisible(std::uint32_t bar, bool visible) override;
    bool isBarActive(std::uint32_t bar) const override;
    void activateWindowBelow(std::uint32_t bar) override;
    void bringCanvasToFront() override;
    void setCanvasRegion(const geometry::Region& region, int windows) override;
    geometry::Rect screenRect() const override;

    // Called by the button windows.
    void barEvent(std::uint32_t bar, seamless::BarEvent event, std::int32_t word = 0);
    // The X11 window id of a button window (tests), 0 when there is none.
    std::uint64_t nativeBar(std::uint32_t bar) const;

  private:
    void applyShape();
    void workAreaChanged();

    QWidget& canvas_;
    QImage badge_;
    seamless::TMsgSml* handler_ = nullptr;
    std::map<std::uint32_t, QPointer<BarWindow>> bars_;
    std::uint32_t nextBar_ = 0;
    QRegion pendingShape_;
    QRegion shownShape_;
    bool pendingEmpty_ = true;
    bool shapeQueued_ = false;
};

}  // namespace zep::client::channels
