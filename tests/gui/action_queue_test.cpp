// The actions' queue on its own: work off the calling thread, results shown on it in the order triggered,
// an action without work shown at once only when nothing runs, and the bound on waiting actions.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "gui/action_queue.h"
#include "support/wait.h"

namespace {

RunResult result_with(const std::string& line) {
    RunResult r;
    r.out_lines = {line};
    return r;
}

// Work that lasts until the test lets it end (or a generous while, so that work run on the caller's own
// thread ends in a failure instead of a hang).
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    ActionWork work(const std::string& line, std::thread::id* ran_on = nullptr) {
        auto wait = opened;
        return [wait, line, ran_on] {
            if (ran_on) *ran_on = std::this_thread::get_id();
            wait.wait_for(std::chrono::duration<double>(wait_seconds));
            return result_with(line);
        };
    }
};

// Serves the queue as the event loop does until n results were shown.
testing::AssertionResult wait_until_shown(const std::vector<std::string>& shown, size_t n) {
    return wait_until(
        [&] {
            show_finished_actions();
            return shown.size() >= n;
        },
        std::to_string(n) + " results shown");
}

}  // namespace

TEST(ActionQueue, WorkRunsOffTheThreadAndResultsShowOnItInOrder) {
    Gate first, third;
    std::vector<std::string> shown;
    std::thread::id work_thread, show_thread;
    auto show = [&](const RunResult& r) {
        show_thread = std::this_thread::get_id();
        shown.push_back(r.out_lines.empty() ? "(no work)" : r.out_lines[0]);
    };
    ASSERT_TRUE(queue_action(first.work("first", &work_thread), show));
    ASSERT_TRUE(queue_action({}, show));
    ASSERT_TRUE(queue_action(third.work("third"), show));
    EXPECT_TRUE(actions_pending());
    EXPECT_TRUE(shown.empty()) << "the action without work ran before the one ahead of it";
    EXPECT_FALSE(show_finished_actions()) << "nothing has finished yet";

    first.open.set_value();
    ASSERT_TRUE(wait_until_shown(shown, 2));
    EXPECT_NE(work_thread, std::this_thread::get_id());
    EXPECT_EQ(show_thread, std::this_thread::get_id());
    EXPECT_EQ(shown, (std::vector<std::string>{"first", "(no work)"}));
    EXPECT_TRUE(actions_pending()) << "the third still runs";

    third.open.set_value();
    finish_all_actions();
    EXPECT_EQ(shown, (std::vector<std::string>{"first", "(no work)", "third"}));
    EXPECT_FALSE(actions_pending());

    // Nothing runs now: an action without work is shown before queue_action returns.
    ASSERT_TRUE(queue_action({}, show));
    EXPECT_EQ(shown.size(), 4u);
    EXPECT_FALSE(actions_pending());
}

TEST(ActionQueue, TriggersBeyondTheWaitingBoundAreDropped) {
    Gate gate;
    int shown = 0;
    auto show = [&](const RunResult&) { ++shown; };
    ASSERT_TRUE(queue_action(gate.work("running"), show));
    for (size_t i = 0; i < queued_actions_max; ++i) EXPECT_TRUE(queue_action({}, show)) << i;
    EXPECT_FALSE(queue_action({}, show)) << "one more than the bound was queued";
    gate.open.set_value();
    finish_all_actions();
    EXPECT_EQ(shown, 1 + static_cast<int>(queued_actions_max));
    EXPECT_TRUE(queue_action({}, show)) << "room again once the queue has run";
}
