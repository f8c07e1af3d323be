// Appending to a line-based log so that it keeps its shape when writers are killed, the disk fills up or
// several programs start on one file: each record goes out in one write under an exclusive lock, and a
// write that cannot be made whole is taken back. The traffic log and both event logs append through here.
#pragma once
#include <string>
#include <sys/types.h>

inline constexpr const char* not_a_regular_file = "not a regular file";

// path opened with flags (O_RDONLY, or O_WRONLY | O_APPEND | O_CREAT with mode) when it is a regular file;
// -1 with the reason otherwise (not_a_regular_file, or the system's). Only a regular file is a log: a FIFO
// would hold the program in open or write for ever, and a device would swallow rows that are kept nowhere.
// The open never blocks, and what it opened is checked again, as the path may change.
int open_regular_log(const std::string& path, int flags, mode_t mode, std::string& reason);

// What a last line without its "\n" is taken for.
enum class PartialLastLine {
    end_it,  // a line of its own that lacks the line end: a "\n" goes first
    // The remains of an interrupted write when the file can only be the log: it starts with the header line,
    // or all of it is a shorter start of that line. Then the file is cut back to just after its last "\n";
    // any other file is left whole, as with end_it.
    cut_it,
};

// Holds an exclusive lock on an open descriptor for the scope, waited for at most wait_ms (polled, so that no
// grant comes after the wait gave up: the descriptor may stay open for the run); closing the descriptor
// releases it too. Without locks on the file system it goes ahead, as plain append mode.
struct ExclusiveLock {
    int fd;
    bool timed_out = false;  // another process held the lock all the while: nothing may be written
    ExclusiveLock(int descriptor, int wait_ms);
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;
};

// Under the caller's lock on fd (opened for appending to path): settles a partial last line as asked,
// puts header_line first when the file is then empty (or its size cannot be had), and writes it all with
// bytes in one go. When that cannot be written whole the file is cut back to the size it had before.
// Returns false with errno set when the bytes were not written.
bool append_whole(int fd, const std::string& path, const std::string& header_line, const std::string& bytes,
                  PartialLastLine partial);
