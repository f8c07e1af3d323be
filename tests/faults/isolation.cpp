/*
 * Runs a test body in a forked child with its own mount namespace, so disks and a /proc mounted
 * there are not seen outside and go away with it. The child hands back its exit status, or through
 * a pipe the reason why setup failed. Anything else the body produces must go through files, since
 * its memory is a copy. The mount helpers are meant to be called from inside such a body, and the
 * last function combines it all: setup, redirected output, then exec of the program.
 */
#include "faults/isolation.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The child reports why it could not set up through this pipe; it closes unread when all went well.
void report_problem(int fd, const char* what) {
    // errno is read here, so this must directly follow the failing call.
    std::string text = std::string(what) + ": " + std::strerror(errno);
    ssize_t ignored = write(fd, text.data(), text.size());
    (void)ignored;
}

}  // namespace

IsolatedResult run_isolated(const std::function<int()>& body, double timeout_seconds) {
    IsolatedResult result;
    int pipe_fds[2];
    // Close-on-exec keeps a program started by the body from holding the write end open, which
    // could leave the parent's read waiting after the child has gone.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        result.problem = "pipe failed";
        return result;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        if (unshare(CLONE_NEWNS) != 0) {
            report_problem(pipe_fds[1], "unshare(CLONE_NEWNS)");
            _exit(setup_failed);
        }
        // Private from the root down, so nothing mounted here is seen outside.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            report_problem(pipe_fds[1], "making / private");
            _exit(setup_failed);
        }
        int status = body();
        if (status == setup_failed) report_problem(pipe_fds[1], "mount");
        // _exit skips the exit handlers and stdio buffers inherited from the test program, which
        // would otherwise run or be printed a second time.
        _exit(status);
    }
    // The parent's own copy has to go, or the read below would never see the end of the pipe when
    // the child wrote nothing.
    close(pipe_fds[1]);
    if (pid < 0) {
        close(pipe_fds[0]);
        result.problem = "fork failed";
        return result;
    }
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    // Polling instead of a blocking wait is what lets the deadline take effect.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    char buffer[512];
    ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    close(pipe_fds[0]);
    if (n > 0) {
        result.problem.assign(buffer, static_cast<size_t>(n));
        return result;
    }
    // Reached only when the pipe was empty. possible says that the scene could be set up, not that
    // the body succeeded; a child ended by a signal, as after the timeout, gives -1.
    result.possible = true;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool mount_tmpfs(const std::string& dir, const std::string& size) {
    // The result is ignored because the directory may already exist; if it is really missing, the
    // mount fails.
    mkdir(dir.c_str(), 0755);
    return mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

bool fill_disk(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const std::string chunk(4096, 'x');
    bool full = false;
    // A short write does not end the loop, but the ENOSPC after it does. The cap is 100000 chunks
    // of 4096 bytes, about 390 MiB, so a larger disk returns false.
    for (int i = 0; i < 100000 && !full; ++i) full = write(fd, chunk.data(), chunk.size()) < 0 && errno == ENOSPC;
    // The last page may take a few more bytes than a whole chunk leaves.
    while (full && write(fd, "x", 1) == 1) {
    }
    close(fd);
    return full;
}

bool mount_fake_proc(const std::string& scratch_dir, const std::optional<std::string>& net_dev) {
    std::string real = scratch_dir + "/real-proc";
    mkdir(real.c_str(), 0755);
    // The real /proc must be bound elsewhere before the tmpfs covers it, or the links below would
    // have nothing to point to.
    if (mount("/proc", real.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return false;
    if (mount("tmpfs", "/proc", "tmpfs", 0, "size=1m") != 0) return false;
    if (symlink((real + "/self").c_str(), "/proc/self") != 0) return false;
    // The program keeps this pid after exec, and the leak checker looks itself up by number.
    std::string own = std::to_string(getpid());
    if (symlink((real + "/" + own).c_str(), ("/proc/" + own).c_str()) != 0) return false;
    // Without net_dev there is no /proc/net at all; an empty string still creates the file.
    if (!net_dev) return true;
    if (mkdir("/proc/net", 0755) != 0) return false;
    write_file("/proc/net/dev", *net_dev);
    return true;
}

IsolatedResult run_wiretally_isolated(const std::function<bool()>& setup, const std::vector<std::string>& args,
                                      const std::string& home, const std::string& capture_dir,
                                      const std::map<std::string, std::string>& extra_env) {
    std::string out_path = capture_dir + "/isolated.out";
    std::string err_path = capture_dir + "/isolated.err";
    // Built before the fork: the child only calls what is safe there.
    std::vector<std::string> argv_text = {WIRETALLY_BIN};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into argv_text, which must not change from here on; the same holds for
    // env_text and envp.
    for (std::string& word : argv_text) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    std::map<std::string, std::optional<std::string>> env = base_env(home);
    for (const auto& [name, value] : extra_env) env[name] = value;
    // A variable without a value is left out of the environment rather than passed as empty.
    for (const auto& [name, value] : env)
        if (value) env_text.push_back(name + "=" + *value);
    std::vector<char*> envp;
    for (std::string& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    IsolatedResult result = run_isolated([&] {
        if (!setup()) return setup_failed;
        // Opened after setup, inside the child's namespace: a setup that mounts over capture_dir
        // would hide these files from the parent.
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || chdir(home.c_str()) != 0) return setup_failed;
        dup2(out, 1);
        dup2(err, 2);
        execve(argv[0], argv.data(), envp.data());
        // Reached only if execve fails; the caller then sees an ordinary status of 127 with
        // possible set.
        return 127;
    });
    if (result.possible) {
        result.out = read_file(out_path);
        result.err = read_file(err_path);
    }
    return result;
}
