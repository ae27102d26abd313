// The owner-thread check: the control's methods abort when called off the thread that
// created the control (debug builds, where the check is compiled in).

#include "platform/rdp/threadchecker.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/rdp/rdpcontrol.h"

namespace zep::platform::rdp {
namespace {

#ifndef NDEBUG

TEST(ThreadCheckerDeathTest, CallsOffTheOwnerThreadAbortWithTheMethodsName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ThreadChecker checker;
    checker.check("on the owner's thread: fine");
    EXPECT_DEATH(std::thread([&] { checker.check("Thing::method"); }).join(),
                 "Thing::method called on another thread");

    auto control = createRdpControl([](std::function<void()>) {});
    control->setServer("127.0.0.1");
    EXPECT_DEATH(std::thread([&] { control->setServer("elsewhere"); }).join(),
                 "IRdpControl::setServer called on another thread");
    EXPECT_DEATH(std::thread([&] { control->Disconnect(); }).join(),
                 "IRdpControl::Disconnect called on another thread");
    EXPECT_DEATH(std::thread([&] { control->readPicture([](const Picture&) {}); }).join(),
                 "IRdpControl::readPicture called on another thread");
}

#endif

}  // namespace
}  // namespace zep::platform::rdp
