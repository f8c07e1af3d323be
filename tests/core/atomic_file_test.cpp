// The atomic writer on real files: modes kept, devices written through, links and planted files replaced
// and never written, unguessable temporaries that killed writers do not leave behind for good, errors with
// the target's own reason, and a reader that never sees a file half written. Both ways of making the
// temporary (unnamed and named) go through the same cases.
#include "core/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/other_user.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

const TemporaryKind both_kinds[] = {TemporaryKind::unnamed_first, TemporaryKind::named};

const char* kind_name(TemporaryKind kind) { return kind == TemporaryKind::named ? "named" : "unnamed"; }

struct stat lstat_of(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

mode_t mode_of(const std::string& path) { return lstat_of(path).st_mode & 07777; }

struct UmaskScope {
    mode_t saved;
    explicit UmaskScope(mode_t mask) : saved(umask(mask)) {}
    ~UmaskScope() { umask(saved); }
};

// Everything an open descriptor still reads: the bytes of that file (or what a FIFO passed on), whatever
// the name now points at.
std::string read_fd(int fd) {
    lseek(fd, 0, SEEK_SET);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
}

}  // namespace

TEST(AtomicFile, NewFilesTakeTheUmaskAndReplacedFilesKeepTheirMode) {
    struct Case {
        mode_t mask;
        mode_t before;  // 0: no file yet
        mode_t after;
    };
    const Case cases[] = {
        {022, 0, 0644}, {077, 0, 0600},       // as fopen would make it
        {022, 0600, 0600}, {077, 0644, 0644},  // a private file stays private; a shared one stays readable
        {022, 0640, 0640}, {0, 0400, 0400},
    };
    for (TemporaryKind kind : both_kinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind_name(kind)) + " umask " + std::to_string(c.mask) + " before " +
                         std::to_string(c.before));
            TempDir dir;
            const UmaskScope mask(c.mask);
            const std::string path = dir / "wiretally.prom";
            if (c.before) {
                write_file(path, "old\n");
                chmod(path.c_str(), c.before);
            }
            const std::string big(300000, 'x');
            std::string error;
            ASSERT_TRUE(write_file_atomically(path, big, error, kind)) << error;
            EXPECT_EQ(read_file(path), big);
            EXPECT_EQ(mode_of(path), c.after);
            EXPECT_EQ(directory_entries(dir.path), std::set<std::string>{"wiretally.prom"}) << "no temporary left behind";
        }
    }
}

TEST(AtomicFile, ARelativePathStaysInTheWorkingDirectory) {
    TempDir dir;
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    std::string error;
    const bool written = write_file_atomically("chart.svg", "<svg/>", error);
    EXPECT_EQ(chdir(saved), 0);
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(read_file(dir / "chart.svg"), "<svg/>");
    EXPECT_EQ(directory_entries(dir.path), std::set<std::string>{"chart.svg"});
}

TEST(AtomicFile, AFailureNamesThePathAndTheReasonAndChangesNothing) {
    TempDir dir;
    write_file(dir / "plain", "a regular file");
    mkdir((dir / "taken").c_str(), 0755);
    write_file(dir / "taken/inside", "kept");
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {dir / "missing/out.prom", std::strerror(ENOENT)},  // the directory does not exist
        {dir / "plain/out.prom", std::strerror(ENOTDIR)},   // a regular file where a directory should be
        {dir / "taken", std::strerror(EISDIR)},             // the target is a directory
        {dir / "taken/", std::strerror(EISDIR)},
        {dir / "new/", std::strerror(EISDIR)},
        {"", std::strerror(ENOENT)},
        // Not the missing temporary's ENOENT: /proc makes no files, and as another user the file is read-only.
        {"/proc/version", geteuid() == 0 ? "cannot be replaced: no new file can be made in /proc"
                                         : std::strerror(EACCES)},
    };
    for (TemporaryKind kind : both_kinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind_name(kind)) + " " + c.path);
            std::string error;
            EXPECT_FALSE(write_file_atomically(c.path, "new content\n", error, kind));
            EXPECT_EQ(error, c.path + ": " + c.reason);
            EXPECT_EQ(directory_entries(dir.path), (std::set<std::string>{"plain", "taken"}));
            EXPECT_EQ(directory_entries(dir / "taken"), std::set<std::string>{"inside"});
            EXPECT_EQ(read_file(dir / "plain"), "a regular file");
            EXPECT_EQ(read_file(dir / "taken/inside"), "kept");
        }
    }
}

TEST(AtomicFile, ADirectoryWithoutWriteAccessIsNamedAsTheReason) {
    REQUIRE_ROOT();
    TempDir dir;
    chmod(dir.path.c_str(), 0755);
    mkdir((dir / "shut").c_str(), 0755);
    write_file(dir / "shut/out.prom", "old\n");
    chmod((dir / "shut/out.prom").c_str(), 0666);  // the file would take the bytes, its directory takes no file
    const std::string error = as_other_user([&] {
        std::string reason;
        return write_file_atomically(dir / "shut/out.prom", "new\n", reason) ? std::string("written") : reason;
    });
    EXPECT_EQ(error, dir / "shut/out.prom: " + std::string(std::strerror(EACCES)) + " (no new file can be made in " +
                         dir / "shut)");
    EXPECT_EQ(read_file(dir / "shut/out.prom"), "old\n");
}

// /dev/null stays the device it is (a rename over it, as root, left a regular file there); /dev/full says
// why nothing was written; a FIFO, and a link of ours to one, get the bytes; a socket says why it cannot.
TEST(AtomicFile, DevicesFifosAndSocketsAreWrittenThrough) {
    const struct stat null_before = lstat_of("/dev/null");
    ASSERT_TRUE(S_ISCHR(null_before.st_mode));
    std::string error;
    EXPECT_TRUE(write_file_atomically("/dev/null", "gone\n", error)) << error;
    const struct stat null_after = lstat_of("/dev/null");
    EXPECT_TRUE(S_ISCHR(null_after.st_mode));
    EXPECT_EQ(null_after.st_rdev, null_before.st_rdev);
    EXPECT_EQ(null_after.st_ino, null_before.st_ino);

    EXPECT_FALSE(write_file_atomically("/dev/full", "nowhere\n", error));
    EXPECT_EQ(error, "/dev/full: " + std::string(std::strerror(ENOSPC)));
    EXPECT_TRUE(S_ISCHR(lstat_of("/dev/full").st_mode));

    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("fifo", (dir / "to-fifo").c_str()), 0);
    const std::string text(200000, 'f');  // more than a pipe holds: the reader must drain it
    for (const char* name : {"fifo", "to-fifo"}) {
        SCOPED_TRACE(name);
        std::string seen;
        std::thread reader([&] { seen = read_file(dir / "fifo"); });
        EXPECT_TRUE(write_file_atomically(dir / name, text, error)) << error;
        // A reader still waiting for a writer means no byte went through: let it see an empty stream.
        const int release = open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
        if (release >= 0) close(release);
        reader.join();
        EXPECT_EQ(seen, text);
    }
    EXPECT_TRUE(S_ISFIFO(lstat_of(dir / "fifo").st_mode));
    EXPECT_TRUE(S_ISLNK(lstat_of(dir / "to-fifo").st_mode));

    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = dir / "socket";
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_FALSE(write_file_atomically(socket_path, "x", error));
    EXPECT_EQ(error, socket_path + ": " + std::strerror(ENXIO));
    EXPECT_TRUE(S_ISSOCK(lstat_of(socket_path).st_mode));
    close(server);
    EXPECT_EQ(directory_entries(dir.path), (std::set<std::string>{"fifo", "to-fifo", "socket"}));
}

TEST(AtomicFile, ALinkIsReplacedAndItsTargetNeverWritten) {
    for (TemporaryKind kind : both_kinds) {
        SCOPED_TRACE(kind_name(kind));
        TempDir dir;
        const UmaskScope mask(022);
        write_file(dir / "victim", "secret\n");
        chmod((dir / "victim").c_str(), 0600);
        mkdir((dir / "somewhere").c_str(), 0755);
        for (const char* target : {"victim", "missing", "somewhere"}) {
            SCOPED_TRACE(target);
            unlink((dir / "out.png").c_str());
            ASSERT_EQ(symlink(target, (dir / "out.png").c_str()), 0);
            std::string error;
            ASSERT_TRUE(write_file_atomically(dir / "out.png", "picture", error, kind)) << error;
            EXPECT_TRUE(S_ISREG(lstat_of(dir / "out.png").st_mode));
            EXPECT_EQ(read_file(dir / "out.png"), "picture");
            EXPECT_EQ(mode_of(dir / "out.png"), 0644u) << "a new file's mode, not the link target's";
        }
        EXPECT_EQ(read_file(dir / "victim"), "secret\n");
        EXPECT_EQ(mode_of(dir / "victim"), 0600u);
        EXPECT_EQ(directory_entries(dir / "somewhere"), std::set<std::string>{});
        EXPECT_EQ(directory_entries(dir.path), (std::set<std::string>{"victim", "somewhere", "out.png"}));
    }
}

// In a shared directory (mode 1777) another user plants the name first: a link to a victim's file, a file
// of their own that would receive the bytes, a FIFO that would pass them on. Each is replaced by a new
// file of ours with a new file's mode; the victim, the planted file's own bytes and the FIFO's reader see
// nothing.
TEST(AtomicFile, WhatAnotherUserPlantedIsReplacedNeverWritten) {
    REQUIRE_ROOT();
    for (TemporaryKind kind : both_kinds) {
        SCOPED_TRACE(kind_name(kind));
        TempDir dir;
        const UmaskScope mask(022);
        chmod(dir.path.c_str(), 0755);
        const std::string shared = dir / "shared";
        mkdir(shared.c_str(), 0777);
        chmod(shared.c_str(), 01777);
        write_file(dir / "victim", "root's secret\n");
        chmod((dir / "victim").c_str(), 0600);
        struct Plant {
            const char* what;
            std::function<bool(const std::string&)> make;
        };
        const Plant plants[] = {
            {"link", [&](const std::string& at) { return plant_as_other_user(at, dir / "victim") == "made"; }},
            {"file", [](const std::string& at) { return plant_as_other_user(at, "") == "made"; }},
            {"fifo", [](const std::string& at) {
                 return as_other_user([&] {
                            return std::string(mkfifo(at.c_str(), 0666) == 0 && chmod(at.c_str(), 0666) == 0 ? "made" : "");
                        }) == "made";
             }},
        };
        for (const Plant& plant : plants) {
            SCOPED_TRACE(plant.what);
            const std::string target = shared + "/wiretally.prom";
            unlink(target.c_str());
            ASSERT_TRUE(plant.make(target));
            ASSERT_EQ(lstat_of(target).st_uid, other_uid);
            // What the planted file holds is watched through a descriptor; a FIFO is opened without waiting.
            const int watch = open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
            std::string error;
            ASSERT_TRUE(write_file_atomically(target, "root's figures\n", error, kind)) << error;
            const struct stat now = lstat_of(target);
            ASSERT_TRUE(S_ISREG(now.st_mode));  // else reading it back could wait for a writer
            EXPECT_EQ(now.st_uid, 0u) << "the planter must not own what we wrote";
            EXPECT_EQ(now.st_mode & 07777, 0644u) << "not the planted file's 0666";
            EXPECT_EQ(read_file(target), "root's figures\n");
            if (watch >= 0) {
                EXPECT_EQ(read_fd(watch), std::string(plant.what) == "file" ? "planted\n" : "");
                close(watch);
            }
            EXPECT_EQ(read_file(dir / "victim"), "root's secret\n");
            EXPECT_EQ(directory_entries(shared), std::set<std::string>{"wiretally.prom"});
        }
    }
}

// In a directory another account owns (not shared), what that account put there is its own, yet root writes
// through only what root or it owns: its link into a device or to a file, and its FIFO that no one reads,
// are each replaced by a new file of ours; a device it opens never sees a byte.
TEST(AtomicFile, AnotherAccountsLinksAndSpecialFilesAreReplacedEvenInItsOwnDirectory) {
    REQUIRE_ROOT();
    TempDir dir;
    const UmaskScope mask(022);
    chmod(dir.path.c_str(), 0755);
    const std::string theirs = dir / "theirs";
    mkdir(theirs.c_str(), 0755);
    ASSERT_EQ(chown(theirs.c_str(), other_uid, other_gid), 0);
    write_file(dir / "victim", "root's secret\n");
    chmod((dir / "victim").c_str(), 0644);
    const std::string target = theirs + "/wiretally.prom";
    struct Plant {
        const char* what;
        std::string link_to;  // empty: a FIFO
    };
    for (const Plant& plant : {Plant{"link to a device", "/dev/null"}, Plant{"link to a file", dir / "victim"},
                               Plant{"fifo", ""}}) {
        SCOPED_TRACE(plant.what);
        unlink(target.c_str());
        ASSERT_EQ(plant.link_to.empty() ? plant_fifo_as_other_user(target) : plant_as_other_user(target, plant.link_to),
                  "made");
        // A reader on the FIFO would take bytes written through it.
        const int watch = plant.link_to.empty() ? open(target.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        std::string error;
        ASSERT_TRUE(write_file_atomically(target, "root's figures\n", error)) << error;
        const struct stat now = lstat_of(target);
        ASSERT_TRUE(S_ISREG(now.st_mode));
        EXPECT_EQ(now.st_uid, 0u);
        EXPECT_EQ(read_file(target), "root's figures\n");
        EXPECT_EQ(read_file(dir / "victim"), "root's secret\n");
        if (watch >= 0) {
            EXPECT_EQ(read_fd(watch), "");
            close(watch);
        }
    }
}

// The names of a run no longer follow from its pid: planting every name the old scheme would try made
// each run fail. The planted files stay as they were.
TEST(AtomicFile, PlantedPredictableNamesDoNotStopTheWrite) {
    TempDir dir;
    constexpr int planted = 200;
    for (int serial = 0; serial < planted; ++serial) {
        write_file(dir / ".out.prom.tmp-" + std::to_string(getpid()) + "-" + std::to_string(serial), "trap");
    }
    for (TemporaryKind kind : both_kinds) {
        SCOPED_TRACE(kind_name(kind));
        std::string error;
        EXPECT_TRUE(write_file_atomically(dir / "out.prom", "figures\n", error, kind)) << error;
        EXPECT_EQ(read_file(dir / "out.prom"), "figures\n");
    }
    EXPECT_EQ(directory_entries(dir.path).size(), planted + 1u);
    EXPECT_EQ(read_file(dir / ".out.prom.tmp-" + std::to_string(getpid()) + "-7"), "trap");
}

// What a killed run left under a named temporary goes with the next run once it is older than any run
// takes; anything not provably ours (another pattern, another owner, not a regular file, too young) stays.
TEST(AtomicFile, TheNextRunRemovesOnlyStaleTemporariesOfOurs) {
    TempDir dir;
    const std::string hex = "0123456789abcdef";
    struct Leftover {
        std::string name;
        char type;  // f file, l link, d directory
        bool old;
        bool other_owner;
        bool removed;
    };
    const Leftover leftovers[] = {
        {".out.prom.tmp-" + hex, 'f', true, false, true},
        {".out.prom.tmp-fedcba9876543210", 'f', true, false, true},
        {".out.prom.tmp-" + hex.substr(0, 15) + "1", 'f', false, false, false},  // a run that may still write
        {".out.prom.tmp-" + hex.substr(0, 15), 'f', true, false, false},         // one digit short
        {".out.prom.tmp-0123456789ABCDEF", 'f', true, false, false},
        {".out.prom.tmp-" + hex + "0", 'f', true, false, false},
        {".other.prom.tmp-" + hex, 'f', true, false, false},  // another target's
        {"out.prom.tmp-" + hex, 'f', true, false, false},
        {".out.prom.tmp-aaaaaaaaaaaaaaaa", 'l', true, false, false},
        {".out.prom.tmp-bbbbbbbbbbbbbbbb", 'd', true, false, false},
        {".out.prom.tmp-cccccccccccccccc", 'f', true, true, false},  // not ours: root only
    };
    const bool root = geteuid() == 0;
    const timespec long_ago[2] = {{time(nullptr) - stale_temporary_seconds - 60, 0},
                                  {time(nullptr) - stale_temporary_seconds - 60, 0}};
    std::set<std::string> expected = {"out.prom"};
    for (const Leftover& l : leftovers) {
        if (l.other_owner && !root) continue;
        const std::string path = dir / l.name;
        if (l.type == 'f') write_file(path, "leftover");
        if (l.type == 'l') { ASSERT_EQ(symlink("out.prom", path.c_str()), 0); }
        if (l.type == 'd') { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }
        if (l.other_owner) { ASSERT_EQ(lchown(path.c_str(), other_uid, other_gid), 0); }
        if (l.old) { ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), long_ago, AT_SYMLINK_NOFOLLOW), 0); }
        if (!l.removed) expected.insert(l.name);
        EXPECT_EQ(is_our_temporary_name(l.name, "out.prom"), l.name.rfind(".out.prom.tmp-", 0) == 0 &&
                                                                  l.name.size() == 30 &&
                                                                  l.name.find_first_not_of(hex, 14) == std::string::npos)
            << l.name;
    }
    std::string error;
    ASSERT_TRUE(write_file_atomically(dir / "out.prom", "figures\n", error, TemporaryKind::named)) << error;
    EXPECT_EQ(directory_entries(dir.path), expected);
    for (const Leftover& l : leftovers) {
        if (!l.removed && l.type == 'f' && (!l.other_owner || root)) { EXPECT_EQ(read_file(dir / l.name), "leftover"); }
    }
}

// Writers killed at random moments of a large write: the target is always one whole version, and what
// the kills left (named temporaries, or an unnamed one killed between its link and its rename) is ours
// alone and goes with the next run once it is stale.
TEST(AtomicFile, KilledWritersLeaveAWholeTargetAndNothingForGood) {
    TempDir dir;
    const std::string path = dir / "out.prom";
    const std::string a(1 << 20, 'a'), b(1 << 20, 'b');
    std::string error;
    ASSERT_TRUE(write_file_atomically(path, a, error)) << error;
    std::mt19937 random(20261225);
    constexpr int kills = 150;  // for each kind
    for (TemporaryKind kind : both_kinds) {
        SCOPED_TRACE(kind_name(kind));
        int signalled = 0;
        for (int k = 0; k < kills; ++k) {
            const pid_t pid = fork();
            if (pid == 0) {
                std::string ignored;
                for (int round = 0;; ++round) write_file_atomically(path, round % 2 ? a : b, ignored, kind);
            }
            ASSERT_GT(pid, 0);
            usleep(std::uniform_int_distribution<unsigned>(0, 20000)(random));
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
            signalled += WIFSIGNALED(status);
            const std::string seen = read_file(path);
            ASSERT_TRUE(seen == a || seen == b) << "a torn target after kill " << k << ": " << seen.size() << " bytes";
        }
        EXPECT_EQ(signalled, kills);
        const timespec long_ago[2] = {{time(nullptr) - stale_temporary_seconds - 60, 0},
                                      {time(nullptr) - stale_temporary_seconds - 60, 0}};
        size_t left = 0;
        for (const std::string& name : directory_entries(dir.path)) {
            if (name == "out.prom") continue;
            EXPECT_TRUE(is_our_temporary_name(name, "out.prom")) << name;
            utimensat(AT_FDCWD, (dir / name).c_str(), long_ago, 0);
            ++left;
        }
        // Kills in the middle of a named write leave its temporary: the removal below then has work to do.
        if (kind == TemporaryKind::named) {
            EXPECT_GT(left, 0u);
        }
        ASSERT_TRUE(write_file_atomically(path, a, error, TemporaryKind::named)) << error;
        EXPECT_EQ(directory_entries(dir.path), std::set<std::string>{"out.prom"});
    }
}

TEST(AtomicFile, AConcurrentReaderSeesOnlyWholeVersions) {
    for (TemporaryKind kind : both_kinds) {
        SCOPED_TRACE(kind_name(kind));
        TempDir dir;
        const std::string path = dir / "wiretally.prom";
        // Different lengths, so that a torn read (old head, new tail, or a short file) cannot pass for either.
        const std::string small = "small version\n";
        const std::string large = std::string(200000, 'L') + "\n";
        std::string error;
        ASSERT_TRUE(write_file_atomically(path, small, error, kind)) << error;

        std::atomic<bool> done{false};
        std::atomic<int> reads{0};
        std::atomic<int> torn{0};
        std::thread reader([&] {
            while (!done.load()) {
                const std::string seen = read_file(path);
                if (seen != small && seen != large) ++torn;
                ++reads;
            }
        });
        constexpr int rewrites = 200;
        int failed = 0;
        for (int i = 0; i < rewrites; ++i) {
            if (!write_file_atomically(path, i % 2 ? small : large, error, kind)) ++failed;
        }
        // Let the reader see the last version at least once, however the threads were scheduled.
        const int before = reads.load();
        while (reads.load() < before + 2) std::this_thread::yield();
        done = true;
        reader.join();
        EXPECT_EQ(failed, 0) << error;
        EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
        EXPECT_EQ(read_file(path), small);
        EXPECT_EQ(directory_entries(dir.path), std::set<std::string>{"wiretally.prom"});
    }
}
