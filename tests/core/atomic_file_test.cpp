// The atomic writer: content and mode, failures that leave the target and the directory as they were, and
// a reader that never sees a file half written.
#include "core/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        closedir(d);
    }
    return names;
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct UmaskScope {
    mode_t saved;
    explicit UmaskScope(mode_t mask) : saved(umask(mask)) {}
    ~UmaskScope() { umask(saved); }
};

}  // namespace

TEST(AtomicFile, WritesANewFileAndReplacesAnOldOne) {
    TempDir dir;
    const UmaskScope mask(022);
    const std::string path = dir / "wiretally.prom";
    std::string error;
    ASSERT_TRUE(write_file_atomically(path, "first\n", error)) << error;
    EXPECT_EQ(read_file(path), "first\n");
    EXPECT_EQ(mode_of(path), 0644u);

    chmod(path.c_str(), 0600);
    const std::string big(300000, 'x');
    ASSERT_TRUE(write_file_atomically(path, big, error)) << error;
    EXPECT_EQ(read_file(path), big);
    EXPECT_EQ(mode_of(path), 0644u) << "a fresh file replaces the old one";

    ASSERT_TRUE(write_file_atomically(path, "", error)) << error;
    EXPECT_EQ(read_file(path), "");
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"wiretally.prom"}) << "no temporary left behind";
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
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"chart.svg"});
}

TEST(AtomicFile, AFailureNamesThePathAndTheReasonAndChangesNothing) {
    TempDir dir;
    write_file(dir / "plain", "a regular file");
    mkdir((dir / "taken").c_str(), 0755);
    write_file(dir / "taken/inside", "kept");
    struct Case {
        std::string path;
        int error_number;
    };
    const Case cases[] = {
        {dir / "missing/out.prom", ENOENT},  // the directory does not exist
        {dir / "plain/out.prom", ENOTDIR},   // a regular file where a directory should be
        {dir / "taken", EISDIR},             // the target is a directory: the rename fails after the write
        {"", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(write_file_atomically(c.path, "new content\n", error));
        EXPECT_EQ(error, c.path + ": " + std::strerror(c.error_number));
        EXPECT_EQ(entries(dir.path), (std::set<std::string>{"plain", "taken"}));
        EXPECT_EQ(entries(dir / "taken"), std::set<std::string>{"inside"});
        EXPECT_EQ(read_file(dir / "plain"), "a regular file");
        EXPECT_EQ(read_file(dir / "taken/inside"), "kept");
    }
}

TEST(AtomicFile, AConcurrentReaderSeesOnlyWholeVersions) {
    TempDir dir;
    const std::string path = dir / "wiretally.prom";
    // Different lengths, so that a torn read (old head, new tail, or a short file) cannot pass for either.
    const std::string small = "small version\n";
    const std::string large = std::string(200000, 'L') + "\n";
    std::string error;
    ASSERT_TRUE(write_file_atomically(path, small, error)) << error;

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
    constexpr int rewrites = 400;
    int failed = 0;
    for (int i = 0; i < rewrites; ++i) {
        if (!write_file_atomically(path, i % 2 ? small : large, error)) ++failed;
    }
    // Let the reader see the last version at least once, however the threads were scheduled.
    const int before = reads.load();
    while (reads.load() < before + 2) std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_EQ(failed, 0) << error;
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_EQ(read_file(path), small);
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"wiretally.prom"});
}
