/*
 * Starts children with piped standard streams and gathers their output. start_process forks and
 * returns the pid with the read ends, poll_output moves the bytes that have arrived into the
 * strings, and wait_process repeats that until the exit or the deadline and fills the result;
 * run_process chains these steps. In a RunningProcess a descriptor becomes -1 once closed, and the
 * pid becomes -1 once wait_process has reaped the child. The file and text helpers at the end
 * stand apart from this.
 */
#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

double now_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Reads until the pipe is empty or at its end. The descriptor must be non-blocking, or read would
// wait for a running child. End of file closes it and sets it to -1, which later calls skip; a
// failed read, such as one with no data yet, leaves it open for the next call.
void drain(int& fd, std::string& into) {
    if (fd < 0) return;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) {
            close(fd);
            fd = -1;
        }
        return;
    }
}

}  // namespace

std::map<std::string, std::optional<std::string>> base_env(const std::string& home) {
    return {{"PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"}, {"HOME", home}, {"TZ", "UTC"}};
}

RunningProcess start_process(const ProcessSpec& spec) {
    std::map<std::string, std::string> env;
    if (spec.inherit_env) {
        for (char** e = environ; *e; ++e) {
            const char* eq = std::strchr(*e, '=');
            if (eq) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
        }
    }
    // Applied over the inherited variables, so a value replaces one and nullopt removes it.
    // Without inherit_env the child gets just the values set here.
    for (const auto& [k, v] : spec.env) {
        if (v) env[k] = *v;
        else env.erase(k);
    }
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);

    int out[2], err[2], in[2];
    if (pipe(out) != 0 || pipe(err) != 0 || pipe(in) != 0) return {};
    int pid = fork();
    if (pid == 0) {
        if (spec.parent_death_signal != 0) prctl(PR_SET_PDEATHSIG, spec.parent_death_signal);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child keeps only the copies at 0, 1 and 2. If it still held the write end of its own
        // standard input, it would never see end of file there.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        // Status 126 tells a failed chdir from a failed execve, which gives 127. _exit keeps the
        // forked copy from running the test process's exit handlers.
        if (!spec.cwd.empty() && chdir(spec.cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv, envp;
        for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (auto& e : env_strings) envp.push_back(e.data());
        envp.push_back(nullptr);
        // execve does not search PATH, so argv[0] must be a path; a relative one is resolved after
        // the chdir above.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent drops its copies of the child's ends. While a write end stayed open here, reading
    // the output would never reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (!spec.input.empty()) {
        ssize_t ignored = write(in[1], spec.input.data(), spec.input.size());
        (void)ignored;
    }
    close(in[1]);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    RunningProcess p;
    p.pid = pid;
    p.out_fd = out[0];
    p.err_fd = err[0];
    return p;
}

void poll_output(RunningProcess& p) {
    drain(p.out_fd, p.out);
    drain(p.err_fd, p.err);
}

ProcessResult wait_process(RunningProcess& p, double timeout_seconds) {
    ProcessResult r;
    const double started = now_seconds();
    double deadline = started + timeout_seconds;
    int wstatus = 0;
    bool exited = false;
    while (!exited) {
        // poll ignores entries whose descriptor is -1, so once both streams have closed this is a
        // 20 ms pause between checks for the exit.
        pollfd fds[2] = {{p.out_fd, POLLIN, 0}, {p.err_fd, POLLIN, 0}};
        poll(fds, 2, 20);
        poll_output(p);
        if (waitpid(p.pid, &wstatus, WNOHANG) == p.pid) exited = true;
        else if (now_seconds() > deadline) {
            kill(p.pid, SIGKILL);
            waitpid(p.pid, &wstatus, 0);
            r.timed_out = true;
            exited = true;
        }
    }
    r.waited_seconds = now_seconds() - started;
    // What the child wrote just before exiting is still in the pipes.
    for (int i = 0; i < 50 && (p.out_fd >= 0 || p.err_fd >= 0); ++i) {
        // The rounds are bounded (50 of at most 10 ms each) because a grandchild that inherited
        // the pipes can hold them open after the child has gone.
        pollfd fds[2] = {{p.out_fd, POLLIN, 0}, {p.err_fd, POLLIN, 0}};
        poll(fds, 2, 10);
        poll_output(p);
    }
    if (p.out_fd >= 0) close(p.out_fd);
    if (p.err_fd >= 0) close(p.err_fd);
    p.out_fd = p.err_fd = -1;
    r.out = p.out;
    r.err = p.err;
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
    p.pid = -1;
    return r;
}

ProcessResult run_process(const ProcessSpec& spec) {
    RunningProcess p = start_process(spec);
    if (p.pid < 0) return {};
    return wait_process(p, spec.timeout_seconds);
}

ProcessResult run_wiretally(const std::vector<std::string>& args,
                            const std::map<std::string, std::optional<std::string>>& env,
                            const std::string& cwd) {
    ProcessSpec spec;
    spec.argv.push_back(WIRETALLY_BIN);
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = env;
    spec.cwd = cwd;
    return run_process(spec);
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
}

// lstat does not follow links, so a symbolic link counts as existing even when its target is
// missing.
bool file_exists(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

std::set<std::string> directory_entries(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        closedir(d);
    }
    return names;
}

// "a\n\nb" gives "a", "" and "b". A final line feed adds no empty line, and a last line without
// one is kept.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}
