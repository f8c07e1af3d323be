// The leak checker of the sanitizer build must really report: a child that leaks and exits normally has
// to fail with the checker's report, or a clean sanitizer run would prove nothing about leaks.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define WIRETALLY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WIRETALLY_ASAN 1
#endif
#endif

#ifdef WIRETALLY_ASAN
namespace {

// The only pointer to the block dies with this frame, so nothing on the stack still reaches it at exit.
__attribute__((noinline)) void leak_one_block() {
    void* volatile block = std::malloc(4242);
    std::printf("leaked %p\n", block);
}

}  // namespace
#endif

TEST(LeakCheck, ALeakEndsTheSanitizedProcessWithAReport) {
#ifndef WIRETALLY_ASAN
    GTEST_SKIP() << "not a sanitizer build";
#else
    const char* asan_options = std::getenv("ASAN_OPTIONS");
    if (asan_options && std::string(asan_options).find("detect_leaks=0") != std::string::npos)
        FAIL() << "ASAN_OPTIONS turns the leak checker off: " << asan_options;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 2);
        leak_one_block();
        std::exit(0);
    }
    close(fds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << report;
    EXPECT_NE(report.find("LeakSanitizer: detected memory leaks"), std::string::npos) << report;
    EXPECT_NE(report.find("4242 byte(s)"), std::string::npos) << report;
#endif
}
