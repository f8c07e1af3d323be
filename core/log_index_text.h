// The index's two files as text. NAME.idx: a version line; "generation" (hex); "file" and the log's
// device and inode; "blocks" and the blocks file's identity, the check of its table, its blocks' count and
// end and its table's bytes; "tail" with where cutting stands and each interface's state (with "held"
// lines); "check" and a check of everything before it; then "log" and the log's size and times in
// fixed-width hex (log_line_bytes), which each recording rewrites in place. NAME.idx.blocks: the table (a version line, then per block a "block" line: byte
// range, rows or not, lowest and highest stamp, interfaces, where its figures lie after the table, their
// bytes and their check; then "check" of the table), then the blocks' figures, a line per interface (hex
// name, last sample, sums). A reader reads the table and only the figures it uses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/log_index.h"

inline constexpr size_t log_line_bytes = 4 + 16 + 1 + 16 + 1 + 8 + 1 + 16 + 1 + 8 + 1;

std::string index_text(const LogIndex& index);
// The last line alone, for the log's size and times.
std::string log_line_text(const LogIdentity& log);
// All but the blocks.
// log_compressed: the index describes a compressed segment of the log set (offsets in its bytes
// decompressed).
bool parse_index_text(const std::string& text, LogIndex& index, bool log_compressed = false);

std::string blocks_text(const std::vector<IndexBlock>& blocks);
// For the recorder: blocks added to a blocks file's text whose table's check is table_check; false, text
// unchanged, when it is not.
bool add_blocks(std::string& text, uint64_t table_check, const std::vector<IndexBlock>& blocks);
// What the index says of a blocks file's text: its table's check and bytes, its blocks' count and end.
bool describe_blocks_text(const std::string& text, BlocksFile& file);

// The blocks of a table (the first index.blocks_file.table_bytes bytes of the file it names), without
// their figures; then a block's figures, when they are the bytes its line describes.
bool parse_blocks_table(const std::string& table, LogIndex& index);
bool parse_block_figures(const std::string& figures, IndexBlock& block);

// body and the check line of it that both files end their checked parts with: for the tests and the fuzz
// harness, which make texts that pass the check.
std::string with_check_line(const std::string& body);

