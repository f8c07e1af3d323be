// A log given as a stream (a FIFO, /dev/stdin, `zcat old.csv.gz |`) gives its bytes to one read only, while
// the page and the cap chart read the log again for their own periods. Such a log is first copied whole
// into an unnamed temporary file (in TMPDIR, else /tmp), which every pass then reads.
#pragma once
#include <string>

struct LogSpool {
    int fd = -1;       // the temporary file; -1: the log is read where it is
    std::string path;  // what the passes open instead of the stream: /proc/self/fd/FD
};

// Copies the log at path when it is a stream; a regular file, a log that is not there and anything else
// that is no stream are left to the passes. false, errno set, when the stream or the copy fails.
bool spool_stream_log(const std::string& path, LogSpool& spool);

void close_log_spool(LogSpool& spool);
