// Small files wiretally-stats keeps beside the log (the lifetime record, the set's summary): taken only
// when they belong to the log's owner, to root or to the reader, since one planted by someone else could
// say anything; written atomically, never more readable than the log, and never over one of another's.
#pragma once
#include <cstddef>
#include <string>

#include "core/atomic_file.h"

// The text of the file at path beside the log at log_path, when it is a regular file of at most
// bytes_most that we trust; false otherwise.
bool read_beside_log(const std::string& log_path, const std::string& path, size_t bytes_most, std::string& text);
// Replaces it with text; false when it cannot be written, or belongs to someone we do not trust.
bool write_beside_log(const std::string& log_path, const std::string& path, const std::string& text,
                      Durability durability);
