// Text inside markup: the --svg file is XML, the --html page (its charts included) HTML, and each parser
// refuses other characters. Whatever bytes a name holds, the document stays valid.
#pragma once
#include <string>

enum class Markup { xml, html };

// Character data or an attribute value: what visible_text keeps of raw for that parser, each other byte
// as \xHH, and the five special characters as entities.
std::string markup_text(const std::string& raw, Markup markup);
