// The stop-signal handler runs in the middle of whatever code the signal interrupted: even when its write
// into the wake-up pipe fails, that code finds errno as it left it.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "shell/sampler.h"

TEST(StopSignal, LeavesErrnoAsTheInterruptedCodeHadIt) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    // A full pipe: the handler's one byte fails with EAGAIN.
    const char chunk[4096] = {};
    while (write(fds[1], chunk, sizeof chunk) > 0) {
    }
    while (write(fds[1], chunk, 1) == 1) {
    }
    const int saved_pipe[2] = {wake_pipe[0], wake_pipe[1]};
    wake_pipe[0] = fds[0];
    wake_pipe[1] = fds[1];
    struct sigaction action {};
    struct sigaction saved {};
    action.sa_handler = on_stop_signal;
    sigaction(SIGUSR2, &action, &saved);

    for (int interrupted_errno : {0, EDOM, EINTR}) {
        stop_requested = 0;
        errno = interrupted_errno;
        raise(SIGUSR2);
        const int seen = errno;
        EXPECT_EQ(seen, interrupted_errno);
        EXPECT_EQ(stop_requested.load(), 1);
    }

    sigaction(SIGUSR2, &saved, nullptr);
    stop_requested = 0;
    wake_pipe[0] = saved_pipe[0];
    wake_pipe[1] = saved_pipe[1];
    close(fds[0]);
    close(fds[1]);
}
