// The session picture against a fake control: what the control paints is what the
// view shows, and what the user does reaches the control as session input.

#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <memory>

#include "client/forms/rdpview.h"
#include "client/forms/tests/fakerdpcontrol.h"
#include "client/forms/tests/qtapp.h"

namespace zep::client::forms {
namespace {

using namespace testing;
namespace rdp = zep::platform::rdp;

QRgb patternAt(int x, int y) {
    return qRgb((x * 4) & 0xFF, (y * 5) & 0xFF, (x ^ y) * 3 & 0xFF);
}

void paintPattern(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, patternAt(x, y));
        }
    }
}

// Where the two pictures differ first, or an empty text.
std::string firstDifference(const QImage& shown, const QImage& expected, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if ((shown.pixel(x, y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF)) {
                return std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    return {};
}

class RdpViewTest : public ::testing::Test {
  protected:
    RdpViewTest() { view_.resize(64, 48); }

    QImage shown() { return view_.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    void key(QEvent::Type type, int qtKey, quint32 native, const QString& text = {},
             bool repeat = false) {
        QKeyEvent event(type, qtKey, Qt::NoModifier, native, 0, 0, text, repeat);
        QApplication::sendEvent(&view_, &event);
    }

    void mouse(QEvent::Type type, Qt::MouseButton button, QPointF at) {
        QMouseEvent event(type, at, view_.mapToGlobal(at), button, button, Qt::NoModifier);
        QApplication::sendEvent(&view_, &event);
    }

    QApplication& app_ = application();  // before any widget
    FakeRdpControl control_{QSize(64, 48)};
    RdpView view_{control_};
};

TEST_F(RdpViewTest, ShowsWhatTheControlPaintsInTheDirtyRectangles) {
    paintPattern(control_.picture);
    view_.onPaint({geometry::Rect{0, 0, 64, 48}});
    EXPECT_EQ(view_.frame().size(), QSize(64, 48));
    EXPECT_EQ(firstDifference(shown(), control_.picture, QRect(0, 0, 64, 48)), "");

    // Only the reported part of a change is taken over.
    const QImage before = control_.picture.copy();
    control_.picture.fill(Qt::white);
    view_.onPaint({geometry::Rect{8, 8, 8, 8}, geometry::Rect{40, 30, 4, 2}});
    const QImage now = shown();
    EXPECT_EQ(firstDifference(now, control_.picture, QRect(8, 8, 8, 8)), "");
    EXPECT_EQ(firstDifference(now, control_.picture, QRect(40, 30, 4, 2)), "");
    EXPECT_EQ(firstDifference(now, before, QRect(16, 0, 24, 48)), "");
    EXPECT_EQ(firstDifference(now, before, QRect(0, 16, 8, 32)), "");

    // Rectangles reaching outside the picture are cut to it.
    control_.picture.fill(Qt::blue);
    view_.onPaint({geometry::Rect{60, 44, 100, 100}, geometry::Rect{-5, -5, 6, 6}});
    const QImage clipped = shown();
    EXPECT_EQ(clipped.pixelColor(63, 47), QColor(Qt::blue));
    EXPECT_EQ(clipped.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(clipped.pixel(59, 43), before.pixel(59, 43)) << "left as it was";
}

TEST_F(RdpViewTest, NewSessionSizeTakesTheWholePicture) {
    control_.picture = QImage(32, 24, QImage::Format_RGB32);
    control_.picture.fill(Qt::red);
    view_.onDesktopResize(32, 24);
    EXPECT_EQ(view_.frame().size(), QSize(32, 24));
    QImage now = shown();
    EXPECT_EQ(now.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(now.pixelColor(50, 40), QColor(Qt::black)) << "outside the session";

    // A picture whose size changed without the event is still taken whole.
    control_.picture = QImage(48, 40, QImage::Format_RGB32);
    paintPattern(control_.picture);
    view_.onPaint({geometry::Rect{0, 0, 1, 1}});
    EXPECT_EQ(view_.frame().size(), QSize(48, 40));
    EXPECT_EQ(firstDifference(shown(), control_.picture, QRect(0, 0, 48, 40)), "");
    EXPECT_EQ(view_.desiredSessionSize(), QSize(64, 48));
}

TEST_F(RdpViewTest, KeysReachTheSessionAsScanCodes) {
    key(QEvent::KeyPress, Qt::Key_A, 38, QStringLiteral("a"));
    key(QEvent::KeyRelease, Qt::Key_A, 38, QStringLiteral("a"));
    key(QEvent::KeyPress, Qt::Key_Control, 105);  // right Ctrl
    // Held keys repeat as presses; the releases between them are the X server's.
    key(QEvent::KeyPress, Qt::Key_Up, 111, {}, false);
    key(QEvent::KeyRelease, Qt::Key_Up, 111, {}, true);
    key(QEvent::KeyPress, Qt::Key_Up, 111, {}, true);
    key(QEvent::KeyRelease, Qt::Key_Up, 111, {}, false);
    // No native code (another platform): the key's scan code from Qt's key.
    key(QEvent::KeyPress, Qt::Key_F5, 0);
    key(QEvent::KeyRelease, Qt::Key_F5, 0);
    // No scan code at all: the text it makes.
    key(QEvent::KeyPress, 0x4E2D, 0, QStringLiteral("中"));
    key(QEvent::KeyRelease, 0x4E2D, 0, QStringLiteral("中"));

    const std::vector<InputCall> expected = {
        KeyCall{0x1E, false, true}, KeyCall{0x1E, false, false}, KeyCall{0x1D, true, true},
        KeyCall{0x48, true, true},  KeyCall{0x48, true, true},   KeyCall{0x48, true, false},
        KeyCall{0x3F, false, true}, KeyCall{0x3F, false, false}, UnicodeCall{u'中', true},
        UnicodeCall{u'中', false},
    };
    EXPECT_EQ(control_.input, expected);

    // Keys still down when the keyboard goes elsewhere are let go (right Ctrl here).
    control_.input.clear();
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&view_, &out);
    QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&view_, &in);
    EXPECT_EQ(control_.input, (std::vector<InputCall>{KeyCall{0x1D, true, false}, FocusCall{}}));
}

TEST_F(RdpViewTest, TabAndShortcutsStayWithTheSession) {
    QKeyEvent shortcut(QEvent::ShortcutOverride, Qt::Key_W, Qt::ControlModifier, 25, 0, 0);
    QApplication::sendEvent(&view_, &shortcut);
    EXPECT_TRUE(shortcut.isAccepted());
    view_.show();
    view_.setFocus();
    key(QEvent::KeyPress, Qt::Key_Tab, 23, QStringLiteral("\t"));
    EXPECT_EQ(control_.input.back(), InputCall(KeyCall{0x0F, false, true}));
}

TEST_F(RdpViewTest, SystemKeysFollowTheControlsKeyboardSettings) {
    const auto press = [this](int qtKey, Qt::KeyboardModifiers mods, quint32 native) {
        QKeyEvent down(QEvent::KeyPress, qtKey, mods, native, 0, 0);
        QApplication::sendEvent(&view_, &down);
        QKeyEvent up(QEvent::KeyRelease, qtKey, mods, native, 0, 0);
        QApplication::sendEvent(&view_, &up);
    };
    // Alt+Page Up stands for Alt+Tab (the Alt key itself went before); the Windows key
    // goes to the session.
    press(Qt::Key_PageUp, Qt::AltModifier, 112);
    press(Qt::Key_Super_L, Qt::NoModifier, 133);
    EXPECT_EQ(control_.input,
              (std::vector<InputCall>{KeyCall{0x0F, false, true}, KeyCall{0x0F, false, false},
                                      KeyCall{0x5B, true, true}, KeyCall{0x5B, true, false}}));
    // A seamless session's settings: both stay local, Page Up is Page Up.
    control_.input.clear();
    platform::rdp::AdvancedSettings& a = control_.advancedSettings();
    a.EnableWindowsKey = 0;
    a.HotKeyAltTab = 0;
    press(Qt::Key_PageUp, Qt::AltModifier, 112);
    press(Qt::Key_Super_L, Qt::NoModifier, 133);
    EXPECT_EQ(control_.input,
              (std::vector<InputCall>{KeyCall{0x49, true, true}, KeyCall{0x49, true, false}}));
}

TEST_F(RdpViewTest, MouseButtonsMovesAndWheelInSessionPixels) {
    paintPattern(control_.picture);
    view_.onPaint({geometry::Rect{0, 0, 64, 48}});
    mouse(QEvent::MouseMove, Qt::NoButton, QPointF(3, 4));
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, QPointF(5.6, 6.2));
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, QPointF(5, 6));
    mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, QPointF(5, 6));
    mouse(QEvent::MouseButtonPress, Qt::RightButton, QPointF(10, 11));
    mouse(QEvent::MouseButtonRelease, Qt::MiddleButton, QPointF(10, 11));
    mouse(QEvent::MouseButtonPress, Qt::BackButton, QPointF(1, 1));
    mouse(QEvent::MouseButtonPress, Qt::ForwardButton, QPointF(1, 1));
    // Outside the session picture (dragging past the edge): held to its border.
    mouse(QEvent::MouseMove, Qt::NoButton, QPointF(100, -7));
    for (const QPoint angle : {QPoint(0, 120), QPoint(0, -240), QPoint(120, 0)}) {
        QWheelEvent wheel(QPointF(7, 8), view_.mapToGlobal(QPointF(7, 8)), QPoint(), angle,
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view_, &wheel);
    }
    using B = rdp::MouseButton;
    const std::vector<InputCall> expected = {
        MoveCall{3, 4},
        ButtonCall{B::Left, true, 5, 6},
        ButtonCall{B::Left, false, 5, 6},
        ButtonCall{B::Left, true, 5, 6},
        ButtonCall{B::Right, true, 10, 11},
        ButtonCall{B::Middle, false, 10, 11},
        ButtonCall{B::Back, true, 1, 1},
        ButtonCall{B::Forward, true, 1, 1},
        MoveCall{63, 0},
        WheelCall{120, false, 7, 8},
        WheelCall{-240, false, 7, 8},
        WheelCall{-120, true, 7, 8},  // a turn to the left
    };
    EXPECT_EQ(control_.input, expected);
}

TEST_F(RdpViewTest, PointerShapesBecomeTheCursor) {
    view_.onPointer(nullptr);
    EXPECT_EQ(view_.cursor().shape(), Qt::ArrowCursor);
    rdp::PointerShape hidden;
    view_.onPointer(&hidden);
    EXPECT_EQ(view_.cursor().shape(), Qt::BlankCursor);

    rdp::PointerShape shape;
    shape.width = 3;
    shape.height = 2;
    shape.hotX = 2;
    shape.hotY = 1;
    // Row 0: red, half-transparent green (premultiplied), transparent; row 1: blue.
    shape.bgra = {0,   0, 255, 255, 0,   64, 0, 128, 0,   0, 0, 0,
                  255, 0, 0,   255, 255, 0,  0, 255, 255, 0, 0, 255};
    view_.onPointer(&shape);
    const QCursor cursor = view_.cursor();
    EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
    EXPECT_EQ(cursor.hotSpot(), QPoint(2, 1));
    const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.pixel(0, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(image.pixel(1, 0)), 128);
    EXPECT_GT(qGreen(image.pixel(1, 0)), 120);
    EXPECT_EQ(qAlpha(image.pixel(2, 0)), 0);
    EXPECT_EQ(image.pixel(1, 1), qRgba(0, 0, 255, 255));

    // A shape with fewer bytes than its size claims is not read past its end.
    shape.bgra.resize(8);
    view_.onPointer(&shape);
    EXPECT_EQ(view_.cursor().shape(), Qt::BlankCursor);
}

TEST(RdpViewEvents, ControlEventsReachTheViewWhileItLives) {
    application();
    FakeRdpControl control(QSize(16, 16));
    auto view = std::make_unique<RdpView>(control);
    view->resize(16, 16);
    rdp::Events events;
    bool connected = false;
    events.OnConnected = [&] { connected = true; };
    view->routeEvents(events);
    control.setEvents(events);

    control.picture.fill(Qt::green);
    control.events().OnPaint({geometry::Rect{0, 0, 16, 16}});
    EXPECT_EQ(view->frame().pixelColor(8, 8), QColor(Qt::green));
    control.picture = QImage(8, 8, QImage::Format_RGB32);
    control.picture.fill(Qt::red);
    control.events().OnDesktopResize(8, 8);
    EXPECT_EQ(view->frame().size(), QSize(8, 8));
    rdp::PointerShape hidden;
    control.events().OnPointer(&hidden);
    EXPECT_EQ(view->cursor().shape(), Qt::BlankCursor);
    control.events().OnConnected();
    EXPECT_TRUE(connected) << "the window's own handlers stay";

    // Events still queued when the view has gone find nobody.
    view.reset();
    const int reads = control.pictureReads;
    control.events().OnPaint({geometry::Rect{0, 0, 8, 8}});
    control.events().OnPointer(nullptr);
    EXPECT_EQ(control.pictureReads, reads);
}

TEST_F(RdpViewTest, PaintsBlackBeforeTheFirstPicture) {
    EXPECT_TRUE(view_.frame().isNull());
    EXPECT_EQ(shown().pixelColor(30, 30), QColor(Qt::black));
    mouse(QEvent::MouseMove, Qt::NoButton, QPointF(10, 12));
    EXPECT_EQ(control_.input, (std::vector<InputCall>{MoveCall{10, 12}}));
}

}  // namespace
}  // namespace zep::client::forms
