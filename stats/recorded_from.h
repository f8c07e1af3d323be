// From when the history runs: the stamp of the log's first row, found without reading further.
#pragma once
#include <optional>
#include <string>

// The first row's stamp of the log at path; empty when it has no row, cannot be read, or is no regular
// file (a stream gives its bytes to one open only, and the pass takes them).
std::optional<long long> first_sample_stamp(const std::string& log_path);
