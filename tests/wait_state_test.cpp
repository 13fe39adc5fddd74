// The wait state every backend keeps: nested waits, a quit put off to the end of the last
// one, and who is told what when.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wait_state.h"

namespace platform {
namespace {

// A wait state of its own, its backend and listeners writing one log.
class WaitStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        waits.setBackend({[this] { log.push_back("wake"); }, [this] { log.push_back("finish quit"); }});
        waits.addWaitListener([this](bool waiting) { log.push_back(waiting ? "waiting" : "free"); });
        waits.addQuitListener([this] { log.push_back("quit told"); });
    }

    WaitState waits;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(WaitStateTest, NestedWaitsAreToldOnceAtTheFirstEnterAndTheLastLeave) {
    EXPECT_FALSE(waits.waiting());
    waits.enter();
    waits.enter();
    EXPECT_TRUE(waits.waiting());
    waits.leave();
    EXPECT_TRUE(waits.waiting()) << "the outer wait goes on";
    waits.leave();
    EXPECT_FALSE(waits.waiting());
    EXPECT_EQ(log, (Log{"waiting", "free"}));
    waits.leave();  // one leave too many changes nothing
    EXPECT_FALSE(waits.waiting());
    EXPECT_EQ(log, (Log{"waiting", "free"}));
}

TEST_F(WaitStateTest, AQuitOutsideAWaitIsTheCallersToCarryOut) {
    EXPECT_FALSE(waits.putOffQuit());
    EXPECT_FALSE(waits.quitPending());
    EXPECT_TRUE(log.empty());
}

TEST_F(WaitStateTest, AQuitDuringNestedWaitsIsCarriedOutOnceAfterTheLastOne) {
    waits.enter();
    waits.enter();
    log.clear();
    EXPECT_TRUE(waits.putOffQuit());
    EXPECT_TRUE(waits.putOffQuit()) << "asked twice: told twice, carried out once";
    EXPECT_TRUE(waits.quitPending());
    EXPECT_EQ(log, (Log{"quit told", "wake", "quit told", "wake"}));
    log.clear();
    waits.leave();
    EXPECT_TRUE(log.empty()) << "not while the outer wait goes on";
    EXPECT_TRUE(waits.quitPending());
    waits.leave();
    EXPECT_EQ(log, (Log{"free", "finish quit"}));
    EXPECT_FALSE(waits.quitPending());
    log.clear();
    waits.enter();
    waits.leave();
    EXPECT_EQ(log, (Log{"waiting", "free"})) << "a later wait carries out nothing";
}

// The system's question (may the program quit?) is answered at once, every time: no reply is
// left to be sent later. During a wait the answer is no; once the last wait is over those
// who wait for its end are told first (held requests are answered), then the quit is carried
// out once, by asking again, which is then answered yes.
TEST_F(WaitStateTest, TheSystemsQuitIsRefusedDuringAWaitAndAskedAgainOnceAfterIt) {
    using Answer = WaitState::QuitAnswer;
    std::vector<Answer> answers;
    waits.setBackend({[this] { log.push_back("wake"); },
                      [&] {
                          log.push_back("finish quit");
                          answers.push_back(waits.answerSystemQuit());
                      }});
    EXPECT_EQ(waits.answerSystemQuit(), Answer::Now) << "no wait: quit now";
    EXPECT_TRUE(log.empty());

    waits.enter();
    waits.enter();  // the start's query, then the password dialog
    log.clear();
    EXPECT_EQ(waits.answerSystemQuit(), Answer::Cancel);
    EXPECT_EQ(waits.answerSystemQuit(), Answer::Cancel) << "asked twice meanwhile";
    waits.leave();
    EXPECT_TRUE(answers.empty()) << "not while the outer wait goes on";
    waits.leave();
    EXPECT_EQ(log, (Log{"quit told", "wake", "quit told", "wake", "free", "finish quit"}));
    EXPECT_EQ(answers, (std::vector<Answer>{Answer::Now}));
    EXPECT_FALSE(waits.quitPending());
}

TEST_F(WaitStateTest, ARemovedQuitListenerIsNotTold) {
    int second = 0;
    const int id = waits.addQuitListener([&] { ++second; });
    int self = 0;
    int selfId = 0;
    selfId = waits.addQuitListener([&] {
        ++self;
        waits.removeQuitListener(selfId);  // an alert's listener goes as its alert closes
    });
    waits.enter();
    waits.putOffQuit();
    waits.removeQuitListener(id);
    waits.putOffQuit();
    waits.leave();
    EXPECT_EQ(second, 1);
    EXPECT_EQ(self, 1);
}

// The display went away during a wait: its end carries out and tells nothing, and the state
// is free for waits that come after.
TEST_F(WaitStateTest, AnAbandonedWaitLeavesNothingBehind) {
    waits.enter();
    waits.enter();
    waits.putOffQuit();
    log.clear();
    waits.abandon();
    EXPECT_FALSE(waits.waiting());
    EXPECT_FALSE(waits.quitPending());
    waits.leave();
    waits.leave();
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(waits.putOffQuit());
}

}  // namespace
}  // namespace platform
