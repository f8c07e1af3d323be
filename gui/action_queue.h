// The actions' queue: an action's core call (a report, a record, the self-test, which read the log or /proc
// and may take seconds) runs on a worker thread, so the event loop keeps serving exposures meanwhile. One
// action runs at a time, in the order they were triggered; each shows its result on the event-loop thread
// when its turn ends, exactly as it would have without the thread. No Xlib call is made off that thread.
#pragma once
#include <functional>

#include "core/run_result.h"

// The part that may take long: pure core work, safe off the event-loop thread. Empty for an action that
// only shows something (its result is then an empty RunResult).
using ActionWork = std::function<RunResult()>;
// What shows the result: widgets only, on the event-loop thread; the caller redraws.
using ActionShow = std::function<void(const RunResult&)>;

// Actions waiting behind the running one; a trigger beyond them is dropped (a held-down Return's repeats).
inline constexpr size_t queued_actions_max = 32;

// Runs the action now when nothing runs and it has no work; else queues it. False when it was dropped.
bool queue_action(ActionWork work, ActionShow show);
// The file descriptor the event loop polls: readable once the running action's work is done; -1 when no
// action ever ran on a thread.
int action_wake_fd();
// Called when action_wake_fd is readable: shows the result of a finished action and starts the next one.
// True when something was shown, so the window needs a redraw.
bool show_finished_actions();
// Waits for every queued action in turn and shows each result (closing, and tests).
void finish_all_actions();
// True while an action runs or waits.
bool actions_pending();
