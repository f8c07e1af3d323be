// wiretally-stats' bash completion, made from its option table when the program is built.
#pragma once
#include <string>

// The template with "@VALUE_CASES@" replaced by a case per kind of value (what follows the option) and
// "@OPTIONS@" by every option, those that need a value with their '='.
std::string completion_script(std::string template_text);
