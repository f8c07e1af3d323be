// The program's own reading of /proc/net/dev: each run happens in a private mount namespace whose /proc is a
// tmpfs holding a fixture (or nothing), so the real kernel file never shows through.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_test_support.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace {

using Words = std::vector<std::string>;

// Exit status of the wrapper script when the tmpfs cannot be mounted.
constexpr int mount_failed_status = 99;

// $1 the fixture (or empty), $2 a directory for the real /proc, then the command. The process's own
// entries stay reachable through links into the real /proc, for the sanitizers that read them.
const char* const wrapper_script =
    "mount --bind /proc \"$2\" || exit 99\n"
    "mount -t tmpfs none /proc || exit 99\n"
    "ln -s \"$2/self\" /proc/self && ln -s \"$2/$$\" /proc/$$ || exit 99\n"
    "mkdir -p /proc/net\n"
    "if [ -n \"$1\" ]; then cp \"$1\" /proc/net/dev || exit 99; fi\n"
    "shift 2\n"
    "exec \"$@\"\n";

// Runs the program inside a fresh mount namespace, so the mounts made by the script stay out of
// the /proc the tests themselves see. real_proc is a local here because the script binds the real
// /proc onto it and the links in the new /proc point there, so the directory has to exist until
// run_process returns.
ProcessResult run_with_proc(const std::string& fixture_path, const Words& args, const std::string& home) {
    TempDir real_proc;
    ProcessSpec spec;
    // With sh -c the word after the script becomes $0, so the extra "sh" is what makes
    // fixture_path $1 and real_proc.path $2. After the script's shift 2, "$@" is the program and
    // its args.
    spec.argv = {"/usr/bin/unshare", "-m", "/bin/sh", "-c", wrapper_script, "sh", fixture_path, real_proc.path,
                 WIRETALLY_BIN};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = base_env(home);
    return run_process(spec);
}

// Empty when private namespaces work here, otherwise why not.
std::string namespace_problem() {
    // A static local, so the trial run happens once per test process and later calls reuse its
    // answer. It goes through the same script with no fixture and /bin/true as the command.
    static const std::string problem = [] {
        TempDir home;
        ProcessSpec spec;
        TempDir real_proc;
        spec.argv = {"/usr/bin/unshare", "-m", "/bin/sh", "-c", wrapper_script, "sh", "", real_proc.path, "/bin/true"};
        spec.env = base_env(home.path);
        ProcessResult r = run_process(spec);
        if (r.status == 0) return std::string();
        return "cannot mount a private /proc (needs root and unshare): status " + std::to_string(r.status) + " " +
               r.err;
    }();
    return problem;
}

// A macro because FAIL and GTEST_SKIP return from the function they stand in; inside a helper they
// would leave only the helper and the test body would go on. In CI a missing namespace is a
// failure, so these tests cannot drop out unnoticed.
#define REQUIRE_PRIVATE_PROC()                                                   \
    do {                                                                         \
        if (!namespace_problem().empty()) {                                      \
            if (running_in_ci()) FAIL() << namespace_problem();                  \
            GTEST_SKIP() << namespace_problem();                                 \
        }                                                                        \
    } while (0)

struct PrivateProc : ::testing::Test {
    TempDir home;
    // Built from home, so it must stay declared after it.
    std::string log = home / "logs/t.csv";

    // An empty fixture_name leaves /proc/net without a dev file. The status check tells a failed
    // setup apart from the program's own exit status.
    ProcessResult run(const std::string& fixture_name, const Words& args) {
        ProcessResult r = run_with_proc(fixture_name.empty() ? "" : fixture(fixture_name), args, home.path);
        EXPECT_NE(r.status, mount_failed_status) << r.err;
        return r;
    }
};

TEST_F(PrivateProc, OnceRecordsWhatTheCountersFileHolds) {
    REQUIRE_PRIVATE_PROC();
    struct Case {
        const char* fixture;
        int interfaces;
        const char* first_row_tail;  // after the timestamp
    } cases[] = {
        {"proc_net_dev_typical", 3, ",lo,5000,5000"},
        {"proc_net_dev_70", 70, ",if00,1000,2000"},
        {"proc_net_dev_long_name", 2, ",aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa,100,900"},
        {"proc_net_dev_malformed", 3, ",good,100,900"},
        {"proc_net_dev_headers_only", 0, nullptr},
        {"proc_net_dev_empty", 0, nullptr},
    };
    for (const Case& c : cases) {
        // One output file per case, since rows left by an earlier case would upset the line count.
        std::string path = home / (std::string(c.fixture) + ".csv");
        ProcessResult r = run(c.fixture, {"--once", "--file", path});
        EXPECT_EQ(r.status, 0) << c.fixture << r.err;
        EXPECT_EQ(r.out, "wiretally: recorded " + std::to_string(c.interfaces) + " interface(s) to " + path + "\n");
        auto lines = split_lines(read_file(path));
        // The header plus one row per interface: 71 lines for the 70-interface fixture, 1 for the
        // empty one. Fatal, because the lines are indexed next.
        ASSERT_EQ(lines.size(), 1u + c.interfaces) << c.fixture;
        EXPECT_EQ(lines[0], "timestamp,interface,rx_bytes,tx_bytes");
        if (c.first_row_tail) {
            // The timestamp varies, so the comparison starts at the first comma.
            EXPECT_EQ(lines[1].substr(lines[1].find(',')), c.first_row_tail) << c.fixture;
        }
    }
}

TEST_F(PrivateProc, WithoutTheCountersFileNothingIsCreated) {
    REQUIRE_PRIVATE_PROC();
    ProcessResult r = run("", {"--once", "--file", log});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "wiretally: cannot read /proc/net/dev\n");
    // Even the log's parent directory must not appear when the counters cannot be read.
    EXPECT_FALSE(file_exists(home / "logs"));

    for (const Words& args : {Words{"--selftest"}, Words{"--logic", "selftest"}}) {
        ProcessResult self = run("", args);
        EXPECT_EQ(self.status, 1) << args[0];
        EXPECT_EQ(self.out, "") << args[0];
        EXPECT_EQ(self.err, "wiretally: cannot read /proc/net/dev\n") << args[0];
    }
}

TEST_F(PrivateProc, SelftestReportsTwoSamplesOfEveryInterface) {
    REQUIRE_PRIVATE_PROC();
    ProcessResult r = run("proc_net_dev_typical", {"--logic", "selftest"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 8u);
    // The fixture does not change between the two samples, hence zero bytes beside a count of 2.
    EXPECT_EQ(lines[4], "lo                     0.00 B       0.00 B        2");
    EXPECT_EQ(lines[5], "eth0                   0.00 B       0.00 B        2");
    EXPECT_EQ(lines[6], "wlan0                  0.00 B       0.00 B        2");
    EXPECT_EQ(lines[7], "selftest: record + daily totals \xe2\x80\x94 OK");
}

}  // namespace
