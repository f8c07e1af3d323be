// The rules for the caches kept beside a traffic log (its index, and wiretally-stats' records beside it):
// whose file is taken, and how readable it may be.
#pragma once
#include <sys/types.h>
#include <unistd.h>

// The log's owner's, root's or our own: anyone else's could describe any figures.
inline bool trusted_owner(uid_t owner, uid_t log_owner) {
    return owner == log_owner || owner == 0 || owner == geteuid();
}

// Never more readable than the log, and never writable by others.
inline mode_t beside_log_mode(mode_t log_mode) { return log_mode & 0644; }
