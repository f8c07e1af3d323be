// A full disk under the files the programs write whole: the screenshot and wiretally-stats' --output and
// --svg. The write fails with the program's message and status 1, the old file keeps every byte, and
// nothing is left beside it. (The screenshot's fopen("wb") used to leave the old file truncated.)
#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "faults/gui_faults.h"
#include "faults/isolation.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

TEST(FullDiskOutputs, TheOldFileStaysWholeAndNothingIsLeftBeside) {
    REQUIRE_X_SERVER();
    TempDir dir;
    const std::string disk = dir / "disk";
    const std::string log = dir / "traffic.csv";
    write_file(log, "timestamp,interface,rx_bytes,tx_bytes\n" + std::to_string(time(nullptr)) + ",eth0,1,2\n");
    const std::string old(20000, 'o');  // more than a page, so that a truncation shows
    auto stats = [&](const std::vector<std::string>& args) {
        ProcessSpec spec;
        spec.argv = {WIRETALLY_STATS_BIN, "--file", log};
        spec.argv.insert(spec.argv.end(), args.begin(), args.end());
        spec.env = base_env(dir.path);
        spec.cwd = dir.path;
        return spec;
    };
    const std::string no_space = std::strerror(ENOSPC);
    struct Case {
        std::string name;
        ProcessSpec spec;
        std::string message;
    };
    const Case cases[] = {
        {"shot.png", gui_process({"--screenshot", disk + "/shot.png"}, test_display(), dir.path),
         "error: cannot write screenshot " + disk + "/shot.png\n"},
        {"wiretally.prom", stats({"--format", "prometheus", "--output", disk + "/wiretally.prom"}),
         "wiretally-stats: " + disk + "/wiretally.prom: " + no_space + "\n"},
        {"chart.svg", stats({"--svg", disk + "/chart.svg", "--output", "/dev/null"}),
         "wiretally-stats: " + disk + "/chart.svg: " + no_space + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = disk + "/" + c.name;
        // The tmpfs goes with the child's namespace: what it holds afterwards is reported in files outside.
        const IsolatedResult scene = run_isolated([&] {
            if (!mount_tmpfs(disk, "64k")) return setup_failed;
            write_file(target, old);
            if (!fill_disk(disk + "/filler")) return setup_failed;
            const ProcessResult run = run_process(c.spec);
            write_file(dir / "err", run.err);
            write_file(dir / "kept", read_file(target));
            std::string names;
            for (const std::string& name : directory_entries(disk)) names += name + "\n";
            write_file(dir / "left", names);
            return run.status;
        });
        REQUIRE_ISOLATION(scene);
        const std::string err = read_file(dir / "err");
        EXPECT_EQ(scene.status, 1) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(err.find("screenshot written"), std::string::npos) << err;
        EXPECT_TRUE(read_file(dir / "kept") == old) << "the old file lost bytes: " << read_file(dir / "kept").size();
        std::string expected_names;
        for (const std::string& name : std::set<std::string>{"filler", c.name}) expected_names += name + "\n";
        EXPECT_EQ(read_file(dir / "left"), expected_names);
    }
}
