// Replaces a file so that a reader sees either the old content or the new, never a part: written beside
// the target under a unique name, flushed to disk, then renamed over it.
#pragma once
#include <string>

// True when PATH now holds TEXT (mode 0644 less the umask). On failure the target is untouched, no
// temporary is left behind, and error reads "PATH: reason".
bool write_file_atomically(const std::string& path, const std::string& text, std::string& error);
