#include "gui/action_queue.h"

#include <atomic>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

struct Action {
    ActionWork work;
    ActionShow show;
    RunResult result;               // written by the worker before done is set
    std::atomic<bool> done{false};  // the worker's last word; the event-loop thread reads result after it
};

// The front action is the running one while `running` is set; the rest wait. Event-loop thread only.
std::deque<std::shared_ptr<Action>> queue;
bool running = false;
// Written by a worker when its work is done, polled by the event loop. Made on first use.
int wake_pipe_fds[2] = {-1, -1};

bool have_wake_pipe() {
    if (wake_pipe_fds[0] >= 0) return true;
    if (pipe2(wake_pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe_fds[0] = wake_pipe_fds[1] = -1;
    return wake_pipe_fds[0] >= 0;
}

void run_work(const std::shared_ptr<Action>& action) {
    action->result = action->work();
    action->done.store(true, std::memory_order_release);
    const char byte = 1;
    // A full pipe already wakes the loop; the byte only has to be there once.
    (void)!write(wake_pipe_fds[1], &byte, 1);
}

// Starts the front action's work on a thread of its own (detached: it holds its action, and the loop learns
// of its end through the pipe). Without a pipe or a thread the work runs here, as the window always did.
bool start_on_thread(const std::shared_ptr<Action>& action) {
    if (!have_wake_pipe()) return false;
    try {
        std::thread(run_work, action).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// Runs queued actions from the front until one is left running on its thread; true when one was shown.
bool start_front() {
    bool shown = false;
    while (!queue.empty() && !running) {
        const std::shared_ptr<Action> action = queue.front();
        if (action->work && start_on_thread(action)) {
            running = true;
            break;
        }
        if (action->work) action->result = action->work();
        queue.pop_front();
        action->show(action->result);
        shown = true;
    }
    return shown;
}

void drain_wake_pipe() {
    char bytes[64];
    while (read(wake_pipe_fds[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

bool queue_action(ActionWork work, ActionShow show) {
    const size_t waiting = running ? queue.size() - 1 : queue.size();
    if (waiting >= queued_actions_max) return false;
    auto action = std::make_shared<Action>();
    action->work = std::move(work);
    action->show = std::move(show);
    queue.push_back(std::move(action));
    start_front();
    return true;
}

int action_wake_fd() { return wake_pipe_fds[0]; }

bool show_finished_actions() {
    if (wake_pipe_fds[0] >= 0) drain_wake_pipe();
    if (!running || !queue.front()->done.load(std::memory_order_acquire)) return false;
    const std::shared_ptr<Action> action = queue.front();
    queue.pop_front();
    running = false;
    action->show(action->result);
    start_front();
    return true;
}

void finish_all_actions() {
    while (running) {
        pollfd p{wake_pipe_fds[0], POLLIN, 0};
        if (poll(&p, 1, -1) < 0 && errno != EINTR) return;
        show_finished_actions();
    }
}

bool actions_pending() { return !queue.empty(); }
