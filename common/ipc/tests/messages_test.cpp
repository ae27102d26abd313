// Message numbers registered by name must come out the same in every process and
// every build: they are pinned here against the published FNV-1a test vectors.

#include <gtest/gtest.h>

#include <set>

#include "common/ipc/messages.h"

namespace zep::ipc {
namespace {

// Usable where a case label needs it.
static_assert(registeredMessage("") == 0xC000u + (0x811C9DC5u & 0x3FFFu));

TEST(IpcMessages, RegisteredNumbersFollowFnv1a) {
    const struct {
        std::string_view name;
        std::uint32_t fnv1a;  // the 32-bit FNV-1a hash of the name
    } cases[] = {
        {"", 0x811C9DC5u},
        {"a", 0xE40C292Cu},
        {"foobar", 0xBF9CF968u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(registeredMessage(c.name), 0xC000u + c.fnv1a % 0x4000u) << c.name;
    }
}

TEST(IpcMessages, RegisteredNamesGetDistinctNumbersInTheirRange) {
    const std::string_view names[] = {kLogoffDebugName,    kDisconnectDebugName,
                                      kConnectRequestName, kConnectResponseName,
                                      kServerClosingName,  kClientClosingName};
    std::set<std::uint32_t> numbers;
    for (const std::string_view name : names) {
        const std::uint32_t number = registeredMessage(name);
        EXPECT_GE(number, 0xC000u) << name;
        EXPECT_LE(number, 0xFFFFu) << name;
        numbers.insert(number);
    }
    EXPECT_EQ(numbers.size(), std::size(names));
    // A session key is hashed byte by byte: a changed byte gives another message.
    EXPECT_NE(registeredMessage("host|3389|dom|user|pw|0|0"),
              registeredMessage("host|3389|dom|user|pw|1|0"));
}

}  // namespace
}  // namespace zep::ipc
