#include "core/log_index.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <unordered_map>

#include "core/log_reader.h"
#include "core/traffic_row.h"

namespace {

constexpr const char* index_magic = "wiretally-log-index 1";
constexpr uint64_t index_bytes_max = uint64_t(64) << 20;  // far above any real index; more is no index
constexpr uint64_t state_bytes = 48;                      // one interface's saved state, about

uint64_t fnv1a(const char* p, size_t n) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (size_t i = 0; i < n; ++i) hash = (hash ^ static_cast<unsigned char>(p[i])) * 0x100000001b3ULL;
    return hash;
}

std::string hex_of(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

bool bytes_of_hex(const char* text, std::string& bytes) {
    bytes.clear();
    auto value = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    for (; text[0] && text[0] != ' ' && text[0] != '\n'; text += 2) {
        int high = value(text[0]), low = value(text[1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return !bytes.empty() && bytes.size() <= 31;
}

// Where each interface stands while the log is cut into blocks.
struct Cutter {
    struct Interface {
        IndexedInterface last;
        bool drop_open = false;    // a counter went down, and no sample has come past its window yet
        long long deadline = 0;    // the window's end: the sample before the drop, plus the window
    };
    std::vector<Interface> interfaces;
    std::unordered_map<std::string, size_t> of_name;
    size_t open_drops = 0;

    void add(const TrafficRow& row) {
        std::string name(row.name, row.name_length);
        auto found = of_name.find(name);
        if (found == of_name.end()) {
            of_name.emplace(name, interfaces.size());
            interfaces.push_back(Interface{IndexedInterface{name, row.stamp, row.rx, row.tx}, false, 0});
            return;
        }
        Interface& it = interfaces[found->second];
        bool was_open = it.drop_open;
        if (row.stamp < it.last.stamp) {
            it.drop_open = false;  // starts over: every window closes
        } else {
            if (it.drop_open && row.stamp > it.deadline) it.drop_open = false;
            if (row.rx < it.last.rx || row.tx < it.last.tx) {
                it.drop_open = true;
                long long stamp = it.last.stamp;
                it.deadline = stamp > INT64_MAX - index_drop_window_seconds ? INT64_MAX : stamp + index_drop_window_seconds;
            }
        }
        open_drops += it.drop_open ? 1 : 0;
        open_drops -= was_open ? 1 : 0;
        it.last.stamp = row.stamp;
        it.last.rx = row.rx;
        it.last.tx = row.tx;
    }
    std::vector<IndexedInterface> state() const {
        std::vector<IndexedInterface> saved;
        saved.reserve(interfaces.size());
        for (const Interface& it : interfaces) saved.push_back(it.last);
        return saved;
    }
};

// Cuts [from, end of file) of fd into blocks appended to index, starting from the state saved at from.
void cut_blocks(int fd, uint64_t from, uint64_t block_bytes_min, LogIndex& index) {
    Cutter cutter;
    if (!index.blocks.empty()) {
        for (const IndexedInterface& it : index.blocks.back().state) {
            cutter.of_name.emplace(it.name, cutter.interfaces.size());
            cutter.interfaces.push_back(Cutter::Interface{it, false, 0});
        }
    }
    LogReader reader;
    open_range_reader(reader, fd, from, UINT64_MAX);
    IndexBlock block;
    block.begin = from;
    for_each_row_line(reader, [&](const char* line, size_t length) {
        TrafficRow row;
        if (parse_row(line, length, row)) {
            cutter.add(row);
            if (!block.has_rows) {
                block.has_rows = true;
                block.lowest = block.highest = row.stamp;
            } else {
                block.lowest = std::min(block.lowest, row.stamp);
                block.highest = std::max(block.highest, row.stamp);
            }
        }
        uint64_t line_end = reader.front_offset + static_cast<uint64_t>(line + length - reader.buffer.get());
        // The state saved at a block's end (about state_bytes an interface) stays a small share of it.
        uint64_t wanted = std::max<uint64_t>(block_bytes_min, block_bytes_min / index_state_share * state_bytes *
                                                                  static_cast<uint64_t>(cutter.interfaces.size()));
        if (line_end - block.begin >= wanted && cutter.open_drops == 0) {
            block.end = line_end;
            block.state = cutter.state();
            index.blocks.push_back(std::move(block));
            block = IndexBlock{};
            block.begin = line_end;
        }
    });
    close_log_reader(reader);
}

// Writes text as the file at path: a new file beside it renamed over it when whole, never through a link
// and never over anything but a regular file; a replaced file keeps its mode, a new one gets mode.
void replace_file(const std::string& path, const std::string& text, mode_t mode) {
    struct stat existing {};
    if (lstat(path.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) return;
        mode = existing.st_mode & 07777;
    }
    std::string temporary = path + ".XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return;
    bool whole = fchmod(fd, mode) == 0;
    for (size_t at = 0; whole && at < text.size();) {
        ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n > 0) at += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR) whole = false;
    }
    if (close(fd) != 0) whole = false;
    if (!whole || rename(temporary.c_str(), path.c_str()) != 0) unlink(temporary.c_str());
}

bool read_index_file(const std::string& path, std::string& text) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat about {};
    bool ok = fstat(fd, &about) == 0 && S_ISREG(about.st_mode) && static_cast<uint64_t>(about.st_size) <= index_bytes_max;
    if (ok) {
        text.resize(static_cast<size_t>(about.st_size));
        size_t got = 0;
        ok = read_range(fd, 0, text.data(), text.size(), got) && got == text.size();
    }
    close(fd);
    return ok;
}

}  // namespace

LogIdentity identity_of(const struct stat& about) {
    LogIdentity id;
    id.device = static_cast<uint64_t>(about.st_dev);
    id.inode = static_cast<uint64_t>(about.st_ino);
    id.size = static_cast<uint64_t>(about.st_size);
    id.change_seconds = about.st_ctim.tv_sec;
    id.change_nanoseconds = about.st_ctim.tv_nsec;
    id.modify_seconds = about.st_mtim.tv_sec;
    id.modify_nanoseconds = about.st_mtim.tv_nsec;
    return id;
}

std::string index_path_of(const std::string& log_path) { return log_path + log_index_suffix; }

std::string index_text(const LogIndex& index) {
    std::string text = std::string(index_magic) + "\n";
    char line[160];
    const LogIdentity& id = index.log;
    std::snprintf(line, sizeof line, "log %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 "\n",
                  id.device, id.inode, id.size, id.change_seconds, id.change_nanoseconds, id.modify_seconds,
                  id.modify_nanoseconds);
    text += line;
    for (const IndexBlock& b : index.blocks) {
        std::snprintf(line, sizeof line, "block %" PRIu64 " %" PRIu64 " %d %lld %lld %zu\n", b.begin, b.end,
                      b.has_rows ? 1 : 0, b.lowest, b.highest, b.state.size());
        text += line;
        for (const IndexedInterface& it : b.state) {
            std::snprintf(line, sizeof line, " %lld %llu %llu\n", it.stamp, it.rx, it.tx);
            text += hex_of(it.name) + line;
        }
    }
    std::snprintf(line, sizeof line, "check %016" PRIx64 "\n", fnv1a(text.data(), text.size()));
    return text + line;
}

bool parse_index_text(const std::string& text, LogIndex& index) {
    index = LogIndex{};
    size_t check_at = text.rfind("check ");
    if (check_at == std::string::npos || (check_at > 0 && text[check_at - 1] != '\n')) return false;
    uint64_t check = 0;
    int used = 0;
    if (std::sscanf(text.c_str() + check_at, "check %16" SCNx64 "\n%n", &check, &used) != 1 ||
        check_at + static_cast<size_t>(used) != text.size() || check != fnv1a(text.data(), check_at)) {
        return false;
    }
    std::string body = text.substr(0, check_at);
    const char* p = body.c_str();
    auto next_line = [&p]() {
        const char* end = std::strchr(p, '\n');
        p = end ? end + 1 : p + std::strlen(p);
    };
    if (std::strncmp(p, index_magic, std::strlen(index_magic)) != 0 || p[std::strlen(index_magic)] != '\n') return false;
    next_line();
    LogIdentity& id = index.log;
    if (std::sscanf(p, "log %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64 " %" SCNd64 " %" SCNd64 "\n",
                    &id.device, &id.inode, &id.size, &id.change_seconds, &id.change_nanoseconds, &id.modify_seconds,
                    &id.modify_nanoseconds) != 7) {
        return false;
    }
    next_line();
    uint64_t expected_begin = 0;
    while (*p) {
        IndexBlock b;
        int has_rows = 0;
        size_t count = 0;
        if (std::sscanf(p, "block %" SCNu64 " %" SCNu64 " %d %lld %lld %zu\n", &b.begin, &b.end, &has_rows, &b.lowest,
                        &b.highest, &count) != 6 ||
            b.begin != expected_begin || b.end <= b.begin || b.end > id.size || (has_rows != 0 && has_rows != 1) ||
            (has_rows && b.lowest > b.highest) || count > 1000000) {
            return false;
        }
        b.has_rows = has_rows == 1;
        next_line();
        for (size_t k = 0; k < count; ++k) {
            IndexedInterface it;
            const char* space = std::strchr(p, ' ');
            if (!space || !bytes_of_hex(p, it.name) ||
                std::sscanf(space, " %lld %llu %llu\n", &it.stamp, &it.rx, &it.tx) != 3) {
                return false;
            }
            b.state.push_back(std::move(it));
            next_line();
        }
        expected_begin = b.end;
        index.blocks.push_back(std::move(b));
    }
    return true;
}

bool load_trusted_index(const std::string& log_path, int fd, LogIndex& index) {
    struct stat about {};
    std::string text;
    if (fstat(fd, &about) != 0 || !S_ISREG(about.st_mode) || !read_index_file(index_path_of(log_path), text)) return false;
    return parse_index_text(text, index) && index.log == identity_of(about);
}

void update_log_index(const std::string& log_path, int fd, const struct stat& before, uint64_t block_bytes_min) {
    struct stat now {};
    if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) return;
    // The recorder's descriptor may be write-only: the rows are read through one of our own, of the same file.
    int reading = open(log_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat same {};
    if (reading < 0) return;
    if (fstat(reading, &same) != 0 || same.st_dev != now.st_dev || same.st_ino != now.st_ino) {
        close(reading);
        return;
    }
    LogIndex index;
    std::string text;
    bool extend = read_index_file(index_path_of(log_path), text) && parse_index_text(text, index) &&
                  index.log == identity_of(before) && index.indexed_end() <= static_cast<uint64_t>(now.st_size);
    if (!extend) index = LogIndex{};
    // The log as it is now: whatever changes after this is seen by its change time.
    index.log = identity_of(now);
    cut_blocks(reading, index.indexed_end(), block_bytes_min, index);
    close(reading);
    // Blocks never reach past what the log held when it was looked at.
    while (!index.blocks.empty() && index.blocks.back().end > index.log.size) index.blocks.pop_back();
    replace_file(index_path_of(log_path), index_text(index), now.st_mode & 0666);
}
