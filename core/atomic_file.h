// Writing a whole file so that no run can destroy it or hand it to someone else. A regular file or a new
// name is replaced atomically: the bytes go to a new temporary beside the target that no one else can
// name (O_TMPFILE, or a random name made with O_EXCL|O_NOFOLLOW, 0600 while written), flushed to disk,
// then renamed over the target only when whole. A device, FIFO or socket is written through. A symbolic
// link is itself replaced and its target never written, unless it is root's or ours and leads to a stream
// (/dev/stdout): see write_file_atomically.
#pragma once
#include <string>
#include <sys/types.h>
#include <string_view>

// Named temporaries of ours older than this were left by a killed run: the next run removes them.
inline constexpr long long stale_temporary_seconds = 3600;

// How the temporary is made: unnamed where the file system has it (a killed run leaves nothing), else
// named; tests take the named way on purpose.
enum class TemporaryKind { unnamed_first, named };

// Whether the bytes are flushed to disk before the rename. A cache that is checked before it is trusted (the
// log's index) can do without: after a crash it is at worst found wrong and rebuilt.
enum class Durability { flushed, cache };

// True when PATH now holds BYTES. A replaced regular file keeps its mode, and when run as root its owner
// and group; a new file gets 0666 less the umask. A regular file owned by neither us nor the directory's
// owner in a directory others may write was planted there: it is replaced as if new, its mode and owner
// never taken over. A character device, FIFO or socket is written through, and a link to one, only when
// root or we own it (/dev/null, /dev/stdout, a FIFO of ours); any other link or special file is replaced
// as if new, never written through. With stop_fd at least 0, a wait on a device or FIFO (for its reader,
// for room) ends as soon as stop_fd becomes readable, as a failure with EINTR's reason; without it a FIFO
// waits for its reader. On failure the target is as it was, nothing of ours is left, and error reads
// "PATH: reason" with the reason that belongs to the target. mode_most: the file's mode keeps only these
// bits (an index is never more readable than its log).
bool write_file_atomically(const std::string& path, std::string_view bytes, std::string& error,
                           TemporaryKind kind = TemporaryKind::unnamed_first,
                           Durability durability = Durability::flushed, int stop_fd = -1,
                           mode_t mode_most = 07777);

// The pattern of our named temporaries for a target's last component NAME: "." + NAME (cut to a bound) +
// ".tmp-" + 16 random lowercase hex digits, so that no collector reading "*.prom" picks one up.
bool is_our_temporary_name(const std::string& name, const std::string& target_name);
