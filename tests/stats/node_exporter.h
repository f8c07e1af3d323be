// A node exporter serving wiretally-stats' textfile, read back over HTTP as a scraper would: the real
// consumer of the exporter format in the stats tests.
#pragma once
#include <string>

#include "support/process.h"

// A node exporter with only its textfile collector, on a loopback port, stopped by its pid.
struct Exporter {
    RunningProcess process;
    int port = -1;

    // False when it never served; binary is the exporter's path, textfile_dir the directory it reads.
    bool start(const std::string& binary, const std::string& textfile_dir);
    void stop();
    ~Exporter() { stop(); }
};

// GET http://127.0.0.1:PORT/PATH over HTTP/1.0; the body, or "" when nothing answered.
std::string http_get(int port, const std::string& path);

// The value of the sample line that starts with series (name and labels) in an exposition, or "".
std::string sample_value(const std::string& exposition, const std::string& series);
