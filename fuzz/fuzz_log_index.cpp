// The index's two texts from arbitrary bytes, given a check line that holds so the parsers behind it run:
// never a crash or an overread, and what is taken is what writing it again gives back.
#include <cstdint>
#include <string>

#include "core/log_index_text.h"
#include "fuzz/fuzz_support.h"

namespace {

// The checked part from the bytes, then a last line: one that reads (of a log as long as can be, so that
// the parts behind it are judged), or the bytes' own last ones.
void index_file(const std::string& body, bool own_last_line) {
    LogIdentity longest;
    longest.size = UINT64_MAX;
    const bool split = own_last_line && body.size() >= log_line_bytes;
    const std::string checked_part = split ? body.substr(0, body.size() - log_line_bytes) : body;
    const std::string last_line = split ? body.substr(body.size() - log_line_bytes) : log_line_text(longest);
    LogIndex index;
    if (!parse_index_text(with_check_line(checked_part) + last_line, index)) return;
    const std::string again = index_text(index);
    LogIndex back;
    FUZZ_CHECK(parse_index_text(again, back));
    FUZZ_CHECK(index_text(back) == again);
}

// The table as a blocks file starts, with the rest of the bytes as its figures.
void blocks_file(const std::string& body, const std::string& figures) {
    const std::string text = with_check_line(body) + figures;
    LogIndex index;
    if (!describe_blocks_text(text, index.blocks_file)) return;
    index.blocks_file.file.size = text.size();
    FUZZ_CHECK(index.blocks_file.table_bytes <= text.size());
    if (!parse_blocks_table(text.substr(0, index.blocks_file.table_bytes), index)) return;
    FUZZ_CHECK(index.blocks.size() == index.blocks_file.count);
    for (IndexBlock& block : index.blocks) {
        FUZZ_CHECK(index.blocks_file.table_bytes + block.figures_at + block.figures_bytes <= text.size());
        parse_block_figures(text.substr(index.blocks_file.table_bytes + block.figures_at, block.figures_bytes), block);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 4 < 2) {
        index_file(bytes, data[0] % 4 == 1);
    } else {
        // A NUL byte, where there is one, ends the table.
        const size_t cut = bytes.find('\0');
        blocks_file(bytes.substr(0, cut), cut == std::string::npos ? std::string() : bytes.substr(cut + 1));
    }
    return 0;
}
