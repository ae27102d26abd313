#include "common/session/modalgate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zep::session {
namespace {

// What runs inside a box waits for it; work offered meanwhile keeps its order, also
// when replayed work opens a box of its own.
TEST(ModalGate, WorkWaitsForTheOpenBoxesAndKeepsItsOrder) {
    ModalGate gate;
    std::vector<std::string> done;
    gate.run([&] { done.push_back("before"); });
    {
        ModalGate::Box first(gate);
        gate.run([&] { done.push_back("a"); });
        {
            ModalGate::Box nested(gate);
            gate.run([&] { done.push_back("b"); });
        }
        // The inner box closed, the outer one is still open.
        EXPECT_EQ(done, std::vector<std::string>{"before"});
        gate.run([&] {
            done.push_back("c opens a box");
            ModalGate::Box second(gate);
            gate.run([&] { done.push_back("e"); });
            done.push_back("c's box closes");
        });
        gate.run([&] { done.push_back("d"); });
    }
    EXPECT_EQ(done, (std::vector<std::string>{"before", "a", "b", "c opens a box", "c's box closes",
                                              "d", "e"}));
    EXPECT_EQ(gate.waiting(), 0u);
    gate.run([&] { done.push_back("after"); });
    EXPECT_EQ(done.back(), "after");
}

TEST(ModalGate, ClearedWorkNeverRuns) {
    ModalGate gate;
    bool ran = false;
    {
        ModalGate::Box box(gate);
        gate.run([&] { ran = true; });
        gate.clear();
    }
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace zep::session
