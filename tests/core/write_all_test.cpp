// The one write loop of every writer: a write that takes no byte is a failure, never a loop; a full
// non-blocking descriptor is waited on, and the wait ends with the stop descriptor.
#include "core/write_all.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "core/log_append.h"
#include "support/in_child.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// In a child: from here on, write() on any descriptor from first_fd up takes no byte and returns 0, as a
// device may; the kernel's own filter, not a stand-in for write. False when the filter cannot be had.
bool writes_take_nothing_from(int first_fd) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, static_cast<unsigned>(first_fd), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),  // errno 0: write returns 0
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// What body returns in a child whose later descriptors take no byte; an alarm ends a body that loops.
std::string where_writes_take_nothing(const std::function<std::string()>& body) {
    return in_child(
        [&] {
            const int next = dup(0);
            close(next);
            return writes_take_nothing_from(next) ? body() : std::string("no filter");
        },
        5);
}

}  // namespace

// Both callers: a device written through by the whole-file writer, and an append to a log.
TEST(WriteAll, AWriteThatTakesNoByteFailsWithEio) {
    TempDir dir;
    const std::string log = dir / "t.csv";
    write_file(log, "timestamp,interface,rx_bytes,tx_bytes\n");
    EXPECT_EQ(where_writes_take_nothing([] {
                  std::string error;
                  return write_file_atomically("/dev/null", "bytes\n", error) ? std::string("written") : error;
              }),
              "/dev/null: " + std::string(std::strerror(EIO)));
    EXPECT_EQ(where_writes_take_nothing([&] {
                  const int fd = open(log.c_str(), O_WRONLY | O_APPEND);
                  const bool written = append_whole(fd, log, "", "1,eth0,1,2\n", PartialLastLine::cut_it);
                  return written ? std::string("written") : std::string(std::strerror(errno));
              }),
              std::strerror(EIO));
    EXPECT_EQ(read_file(log), "timestamp,interface,rx_bytes,tx_bytes\n");
}

// A pipe that is full: its reader's draining lets every byte through; with no reader draining, the stop
// descriptor ends the wait.
TEST(WriteAll, AFullNonBlockingDescriptorIsWaitedOnUntilItDrainsOrTheStop) {
    const std::string bytes(1 << 20, 'w');
    int data[2], stop[2];
    ASSERT_EQ(pipe2(data, O_NONBLOCK), 0);
    ASSERT_EQ(pipe(stop), 0);
    std::string drained;
    std::thread reader([&] {
        const int fd = data[0];
        fcntl(fd, F_SETFL, 0);
        char buffer[65536];
        while (drained.size() < bytes.size()) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            drained.append(buffer, static_cast<size_t>(n));
        }
    });
    EXPECT_TRUE(write_all(data[1], bytes, stop[0]));
    reader.join();
    EXPECT_EQ(drained.size(), bytes.size());

    std::thread stopper([&] {
        usleep(100000);
        [[maybe_unused]] const ssize_t n = write(stop[1], "x", 1);
    });
    errno = 0;
    EXPECT_FALSE(write_all(data[1], bytes, stop[0]));
    EXPECT_EQ(errno, EINTR);
    stopper.join();
    for (int fd : {data[0], data[1], stop[0], stop[1]}) close(fd);
}
