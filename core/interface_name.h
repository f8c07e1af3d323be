// How an interface's name is kept in the traffic log and shown to a reader. The kernel allows any byte in a
// name but NUL, '/', ':' and white space, and a row's fields are split at commas, so the one byte a row
// cannot carry is the comma: the recorder writes it as ':', which no kernel name holds, and both readers
// take a ':' back as a comma. Every other byte, a backslash too, is written as it is, so a log written before
// (which can hold every byte of a name but ':') reads exactly as it did, and a name keeps its length.
#pragma once
#include <cstddef>
#include <string>

inline constexpr char comma_in_log = ':';

// The name as a row holds it.
std::string name_for_log(const char* name);

// The interface's own name from a row's name field.
std::string name_from_log(const char* bytes, size_t length);

// A name as a terminal may get it: each C0 control and DEL as \xHH (a terminal would obey them; an
// interface named "e\x1b[31mX" would recolour it), every other byte as it is.
std::string name_for_terminal(const std::string& name);

// How a report writes the control bytes of names: escaped for a terminal, or raw for the window, which
// shows its own stand-in for every control.
enum class NameControls { escaped, raw };
