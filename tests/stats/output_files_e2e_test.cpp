// The files the built wiretally-stats writes with --output, --svg and --html, on real files and processes:
// devices stay devices, a replaced file keeps its mode and owner, a second user's link or file is never
// written, a run killed in the middle of its write leaves nothing beside the target, and an error gives
// the target's own reason.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e_logs.h"
#include "stats_tools.h"
#include "support/other_user.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

const std::string log_header = "timestamp,interface,rx_bytes,tx_bytes\n";

std::string small_log() {
    const long long now = time(nullptr);
    return log_header + std::to_string(now - 60) + ",eth0,100,50\n" + std::to_string(now) + ",eth0,300,90\n";
}


struct stat lstat_of(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

// The program inherits the test's umask.
struct UmaskScope {
    mode_t saved;
    explicit UmaskScope(mode_t mask) : saved(umask(mask)) {}
    ~UmaskScope() { umask(saved); }
};

}  // namespace

// /dev/null run as root was replaced by a regular file; /dev/full reported success.
TEST(StatsOutputTargets, DevicesAreWrittenThroughAndStayDevices) {
    TempDir dir;
    write_file(dir / "traffic.csv", small_log());
    const struct stat null_before = lstat_of("/dev/null");
    for (const char* option : {"--output", "--svg", "--html"}) {
        SCOPED_TRACE(option);
        ProcessResult run = run_stats({"--file", dir / "traffic.csv", "--format", "json", option, "/dev/null"}, dir.path);
        EXPECT_EQ(run.status, 0) << run.err;
        const struct stat null_after = lstat_of("/dev/null");
        EXPECT_TRUE(S_ISCHR(null_after.st_mode));
        EXPECT_EQ(null_after.st_ino, null_before.st_ino);
        EXPECT_EQ(null_after.st_rdev, null_before.st_rdev);

        run = run_stats({"--file", dir / "traffic.csv", option, "/dev/full"}, dir.path);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("wiretally-stats: /dev/full: " + std::string(std::strerror(ENOSPC)) + "\n"),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(S_ISCHR(lstat_of("/dev/full").st_mode));
    }
    // /dev/stdout is a link of the system's to the descriptor: the document reaches standard output.
    const ProcessResult run = run_stats({"--file", dir / "traffic.csv", "--format", "csv", "--output", "/dev/stdout"},
                                        dir.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("period,first_day,last_day,interface,", 0), 0u) << run.out;
    EXPECT_TRUE(S_ISLNK(lstat_of("/dev/stdout").st_mode));
}

// A 0600 file became 0644 and a 0644 file became 0600 under umask 077 (which locks a node exporter out);
// as root, a file of the exporter's user changed hands.
TEST(StatsOutputTargets, AReplacedFileKeepsItsModeAndOwner) {
    struct Case {
        mode_t mask;
        mode_t before;  // 0: no file yet
        mode_t after;
        bool foreign_owner;  // owned by another user beforehand (root only)
    };
    const Case cases[] = {
        {022, 0600, 0600, false}, {077, 0644, 0644, false}, {022, 0, 0644, false},
        {077, 0, 0600, false},    {077, 0640, 0640, true},
    };
    for (const Case& c : cases) {
        if (c.foreign_owner && geteuid() != 0) continue;
        SCOPED_TRACE("umask " + std::to_string(c.mask) + " mode " + std::to_string(c.before));
        TempDir dir;
        chmod(dir.path.c_str(), 0755);
        write_file(dir / "traffic.csv", small_log());
        const std::string target = dir / "wiretally.prom";
        if (c.before) {
            write_file(target, "old\n");
            chmod(target.c_str(), c.before);
            if (c.foreign_owner) {
                ASSERT_EQ(chown(target.c_str(), other_uid, other_gid), 0);
            }
        }
        const UmaskScope mask(c.mask);
        const ProcessResult run =
            run_stats({"--file", dir / "traffic.csv", "--format", "prometheus", "--output", target}, dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        const struct stat after = lstat_of(target);
        EXPECT_EQ(after.st_mode & 07777, c.after);
        EXPECT_EQ(after.st_uid, c.foreign_owner ? other_uid : geteuid());
        EXPECT_EQ(after.st_gid, c.foreign_owner ? other_gid : getegid());
        EXPECT_NE(read_file(target).find("wiretally_today_receive_bytes"), std::string::npos);
    }
}

// In a shared directory another user plants a link to root's private file, or a file of their own, at the
// name root's cron job writes. Neither the victim nor the planted file gets a byte; the name holds a new
// file of root's with a new file's mode.
TEST(StatsOutputTargets, ALinkOrFilePlantedByAnotherUserIsNeverWritten) {
    REQUIRE_ROOT();
    const UmaskScope mask(022);
    TempDir dir;
    chmod(dir.path.c_str(), 0755);
    write_file(dir / "traffic.csv", small_log());
    const std::string shared = dir / "shared";
    mkdir(shared.c_str(), 0777);
    chmod(shared.c_str(), 01777);
    write_file(dir / "victim", "root's secret\n");
    chmod((dir / "victim").c_str(), 0600);
    for (const char* option : {"--output", "--svg", "--html"}) {
        for (bool link : {true, false}) {
            SCOPED_TRACE(std::string(option) + (link ? " link" : " file"));
            const std::string target = shared + "/out";
            unlink(target.c_str());
            ASSERT_EQ(plant_as_other_user(target, link ? dir / "victim" : ""), "made");
            const int planted = open(target.c_str(), O_RDONLY | O_NOFOLLOW);
            const ProcessResult run = run_stats({"--file", dir / "traffic.csv", option, target}, dir.path);
            EXPECT_EQ(run.status, 0) << run.err;
            const struct stat after = lstat_of(target);
            EXPECT_TRUE(S_ISREG(after.st_mode));
            EXPECT_EQ(after.st_uid, 0u);
            EXPECT_EQ(after.st_mode & 07777, 0644u);
            EXPECT_NE(read_file(target), "planted\n");
            EXPECT_EQ(read_file(dir / "victim"), "root's secret\n");
            if (planted >= 0) {
                char buffer[64] = {};
                EXPECT_EQ(pread(planted, buffer, sizeof buffer - 1, 0), 8);
                EXPECT_STREQ(buffer, "planted\n") << "the planted file's own bytes";
                close(planted);
            }
            EXPECT_EQ(directory_entries(shared), std::set<std::string>{"out"});
        }
    }
}

// What a writer holds open in dir, seen in its descriptors: an unnamed temporary (shown as "DIR/#NUMBER
// (deleted)"), which a name in dir may already lead to once it is linked for the rename, or a named one.
enum class Held { nothing, unnamed, named, linked_for_rename };

bool has_name_in(const std::string& dir, ino_t inode) {
    for (const std::string& name : directory_entries(dir)) {
        struct stat st {};
        if (lstat((dir + "/" + name).c_str(), &st) == 0 && st.st_ino == inode) return true;
    }
    return false;
}

Held held_in(pid_t pid, const std::string& dir) {
    const std::string proc = "/proc/" + std::to_string(pid);
    Held held = Held::nothing;
    if (DIR* d = opendir((proc + "/fd").c_str())) {
        while (const dirent* e = readdir(d)) {
            char target[4096];
            const ssize_t n = readlink((proc + "/fd/" + e->d_name).c_str(), target, sizeof target);
            const std::string path = n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
            if (path.rfind(dir + "/", 0) != 0) continue;
            unsigned flags = 0;
            for (const std::string& line : split_lines(read_file(proc + "/fdinfo/" + e->d_name)))
                if (line.rfind("flags:", 0) == 0) flags = static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
            struct stat open_file {};
            stat((proc + "/fd/" + e->d_name).c_str(), &open_file);
            if ((flags & (O_TMPFILE & ~O_DIRECTORY)) == 0) held = Held::named;
            else held = has_name_in(dir, open_file.st_ino) ? Held::linked_for_rename : Held::unnamed;
        }
        closedir(d);
    }
    return held;
}

// Runs killed while they write a large output: 200 kills left 12 files and 186 MB before. Each run is
// stopped a random moment after its temporary appeared and killed if it is writing or flushing it; the
// microseconds between linking an unnamed temporary and renaming it are no part of the write (a name left
// there goes with a later run once stale). Nothing but the whole target is left.
TEST(StatsOutputTargets, RunsKilledWhileWritingLeaveNothingBesideTheTarget) {
    TempDir dir;
    const long long now = time(nullptr);
    std::string log = log_header;
    constexpr int days = 400, interfaces = 40;  // some 2.5 MB of JSON
    for (int d = days - 1; d >= 0; --d) {
        for (int i = 0; i < interfaces; ++i) {
            log += std::to_string(now - d * 86400LL) + ",if" + std::to_string(i) + "," +
                   std::to_string((days - d) * 1000 + i) + ",1\n";
        }
    }
    write_file(dir / "traffic.csv", log);
    mkdir((dir / "out").c_str(), 0755);
    const std::string target = dir / "out/wiretally.json";
    std::vector<std::string> words = {WIRETALLY_STATS_BIN, "--file", dir / "traffic.csv", "--days",
                                      std::to_string(days), "--format", "json", "--output", target};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ProcessResult first = run_stats({words.begin() + 1, words.end()}, dir.path);
    ASSERT_EQ(first.status, 0) << first.err;
    const size_t whole_size = read_file(target).size();
    ASSERT_GT(whole_size, size_t(2) << 20);

    // Runs go on until this many were killed in the write, however many a loaded machine lets finish first.
    constexpr int kills = 150, runs_at_most = 600;
    constexpr int writers = 6;  // at once, each on a thread of the test
    std::atomic<int> in_write{0}, finished{0}, runs{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            std::mt19937 random(static_cast<unsigned>(w) + 7);
            while (in_write.load() < kills && runs++ < runs_at_most) {
                pid_t pid = -1;
                posix_spawn_file_actions_t actions;
                posix_spawn_file_actions_init(&actions);
                posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
                posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
                const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
                posix_spawn_file_actions_destroy(&actions);
                if (spawned != 0) continue;
                int status = 0;
                bool ended = false;
                while (held_in(pid, dir / "out") == Held::nothing && !(ended = waitpid(pid, &status, WNOHANG) == pid)) {
                }
                if (ended) {
                    ++finished;  // it ended before it was seen writing
                    continue;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 1000)(random)));
                kill(pid, SIGSTOP);
                if (waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status)) {
                    const Held held = held_in(pid, dir / "out");
                    kill(pid, held == Held::unnamed || held == Held::named ? SIGKILL : SIGCONT);
                    waitpid(pid, &status, 0);
                }
                in_write += WIFSIGNALED(status);
                finished += !WIFSIGNALED(status);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_GE(in_write.load(), kills) << "kills must land in the write; " << finished.load() << " finished";
    EXPECT_EQ(directory_entries(dir / "out"), std::set<std::string>{"wiretally.json"});
    const std::string last = read_file(target);
    EXPECT_GE(last.size(), whole_size - 100);
    EXPECT_EQ(last.substr(last.size() - 2), "}\n");
}
