// The index's two files as text. NAME.idx: a version line; "blocks" and the blocks file's identity, check,
// count and end; "tail" with where cutting stands and each interface's state (with "held" lines); "log"
// and the log's identity; "check" and a check of everything before it. NAME.idx.blocks: a version line,
// then per block a "block" line (byte range, rows or not, lowest and highest stamp, interfaces, the bytes
// of its figures) followed by a line per interface (hex name, last sample, sums); then "check".
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/log_index.h"

std::string index_text(const LogIndex& index);
// All but the blocks.
bool parse_index_text(const std::string& text, LogIndex& index);

std::string blocks_text(const std::vector<IndexBlock>& blocks);
// The blocks, when text is the file index.blocks_file names; their figures are left in index.text.
bool parse_blocks_text(std::string text, LogIndex& index);

// For the recorder: a blocks file's text whose check is check, made ready for more blocks (its check
// line taken off); then the blocks added and the check put back.
bool open_blocks_text(std::string& text, uint64_t check);
void add_blocks(std::string& text, const std::vector<IndexBlock>& blocks);

uint64_t index_check(const char* bytes, size_t length);
