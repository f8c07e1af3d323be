// A size as --cap takes it: a number with an optional fraction and a unit, every unit a power of 1024 as
// the tables print them. K, KB and KiB (k and kB too) are all 1024 bytes; M, MB, MiB 1024 K; then G, T, P.
#pragma once
#include <cstdint>
#include <string>

// The number of bytes (a fraction of a byte cut off); false for anything else, for 0 bytes and for more
// than 2^64 - 1. Plain bytes ("750000", "750000B") take no fraction.
bool parse_size(const std::string& text, uint64_t& bytes);
