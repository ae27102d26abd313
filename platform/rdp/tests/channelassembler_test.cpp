#include "platform/rdp/channelassembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zep::platform::rdp {
namespace {

struct Chunk {
    std::string data;
    std::size_t total;
    std::uint32_t flags;
};

// Feeds the chunks; the whole messages that came out.
std::vector<std::string> feed(ChannelAssembler& a, const std::vector<Chunk>& chunks) {
    std::vector<std::string> out;
    for (const Chunk& c : chunks) {
        if (auto m = a.add(c.data, c.total, c.flags)) {
            out.push_back(std::move(*m));
        }
    }
    return out;
}

constexpr std::uint32_t kOnly = kChunkFirst | kChunkLast;

TEST(ChannelAssemblerTest, JoinsChunksIntoWholeMessages) {
    ChannelAssembler a(100);
    EXPECT_EQ(feed(a, {{"abc", 3, kOnly}}), std::vector<std::string>{"abc"});
    // Chunks of any size, as the server negotiated them; bytes kept as they are.
    EXPECT_EQ(feed(a, {{std::string("a\0b", 3), 7, kChunkFirst},
                       {"cd", 7, 0},
                       {"ef", 7, kChunkLast},
                       {"x", 1, kOnly}}),
              (std::vector<std::string>{std::string("a\0bcdef", 7), "x"}));
    EXPECT_EQ(feed(a, {{"", 0, kOnly}}), std::vector<std::string>{""});
    EXPECT_EQ(a.droppedMessages(), 0u);
}

TEST(ChannelAssemblerTest, DropsMessagesAboveTheLimitWhateverTheyAnnounce) {
    ChannelAssembler a(10);
    // A hostile announced length: nothing is reserved, the message is dropped, and the
    // next message comes through.
    EXPECT_TRUE(
        feed(a, {{"abcd", 0xFFFFFFF0u, kChunkFirst}, {"efgh", 0xFFFFFFF0u, kChunkLast}}).empty());
    EXPECT_EQ(a.droppedMessages(), 1u);
    // A lie the other way: announced small, sent large.
    EXPECT_TRUE(
        feed(a, {{"123456", 6, kChunkFirst}, {"789012", 6, 0}, {"3", 6, kChunkLast}}).empty());
    EXPECT_EQ(a.droppedMessages(), 2u);
    // Exactly the limit fits.
    EXPECT_EQ(feed(a, {{"12345", 10, kChunkFirst}, {"67890", 10, kChunkLast}}),
              std::vector<std::string>{"1234567890"});
}

TEST(ChannelAssemblerTest, IgnoresChunksOutsideAMessageAndRestartsOnFirst) {
    ChannelAssembler a(100);
    EXPECT_TRUE(feed(a, {{"lost", 4, 0}, {"end", 3, kChunkLast}}).empty());
    EXPECT_EQ(a.strayChunks(), 2u);
    // A message cut short by a new first chunk is lost, the new one is whole.
    EXPECT_EQ(feed(a, {{"half", 8, kChunkFirst}, {"new", 3, kOnly}}),
              std::vector<std::string>{"new"});
    EXPECT_EQ(a.droppedMessages(), 1u);
    // After a reset (a new connection) a leftover tail does not join anything.
    feed(a, {{"abc", 6, kChunkFirst}});
    a.reset();
    EXPECT_TRUE(feed(a, {{"def", 6, kChunkLast}}).empty());
}

}  // namespace
}  // namespace zep::platform::rdp
