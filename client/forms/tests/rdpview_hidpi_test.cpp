// The session picture on a screen with two device pixels per logical pixel: the
// session runs at the device resolution and the picture is shown pixel for pixel.

#include <gtest/gtest.h>

#include <QMouseEvent>

#include "client/forms/rdpview.h"
#include "client/forms/tests/fakerdpcontrol.h"
#include "client/forms/tests/qtapp.h"

namespace zep::client::forms {
namespace {

using namespace testing;
namespace rdp = zep::platform::rdp;

TEST(RdpViewHiDpi, SessionAndPictureAreInDevicePixels) {
    setenv("QT_SCALE_FACTOR", "2", 1);
    application();
    FakeRdpControl control(QSize(80, 60));
    RdpView view(control);
    view.resize(40, 30);
    ASSERT_EQ(view.devicePixelRatioF(), 2.0);
    EXPECT_EQ(view.desiredSessionSize(), QSize(80, 60));

    // One-pixel stripes: any scaling would blur or drop them.
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            control.picture.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        }
    }
    view.onPaint({geometry::Rect{0, 0, 80, 60}});
    const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(80, 60));
    int wrong = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            wrong += (shown.pixel(x, y) & 0xFFFFFF) != (control.picture.pixel(x, y) & 0xFFFFFF);
        }
    }
    EXPECT_EQ(wrong, 0);

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10.5, 7),
                      view.mapToGlobal(QPointF(10.5, 7)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    EXPECT_EQ(control.input,
              (std::vector<InputCall>{ButtonCall{rdp::MouseButton::Left, true, 21, 14}}));
}

}  // namespace
}  // namespace zep::client::forms
