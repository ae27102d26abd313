// A library built with zep_link_library exports its entry and nothing else, and no
// exception leaves the entry.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "common/link/zeplink.h"

namespace {

using ProbeEntry = std::int32_t (*)(void*, ZepLinkSend, ZepLinkReceive*);

// A do-nothing send callback, needed so the probe entry gets past its null check on send.
void sendNothing(const char16_t*, std::uint32_t, const char16_t*, std::uint32_t) {}

class LinkLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        // RTLD_NOW resolves every symbol at load, so an unresolved reference fails here with
        // dlerror's text instead of at the first call.
        handle_ = dlopen(ZEP_LINK_PROBE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override {
        if (handle_ != nullptr)
            dlclose(handle_);
    }
    void* handle_ = nullptr;
};

TEST_F(LinkLibrary, ExportsTheEntryAlone) {
    EXPECT_NE(dlsym(handle_, "ZepLinkProbeLoad"), nullptr);
    // The mangled name of zepLinkProbeInternal(int) and a default-visibility extern "C" function:
    // dlsym must find neither.
    for (const char* hidden : {"_Z20zepLinkProbeInternali", "ZepLinkProbeStray"}) {
        EXPECT_EQ(dlsym(handle_, hidden), nullptr) << hidden << " is visible";
    }
}

TEST_F(LinkLibrary, EntryTurnsExceptionsIntoFailureAndLoadsOnce) {
    auto entry = reinterpret_cast<ProbeEntry>(dlsym(handle_, "ZepLinkProbeLoad"));
    ASSERT_NE(entry, nullptr);
    ZepLinkReceive cell = nullptr;
    EXPECT_EQ(entry(nullptr, nullptr, &cell), -1);  // throws inside
    // A null cell returns -1 before the send function is stored, so the full call after it still
    // succeeds.
    EXPECT_EQ(entry(nullptr, &sendNothing, nullptr), -1);
    EXPECT_EQ(cell, nullptr);
    // zepLinkProbeInternal(-1) gives 0, and the cell now holds the library's receive function.
    EXPECT_EQ(entry(nullptr, &sendNothing, &cell), 0);
    EXPECT_NE(cell, nullptr);
    ZepLinkReceive again = nullptr;
    // The library keeps the first send function, so a second load is refused and leaves its cell
    // untouched.
    EXPECT_EQ(entry(nullptr, &sendNothing, &again), -1);
    EXPECT_EQ(again, nullptr);
}

}  // namespace
