/*
 * Filters a name for the chosen parser through visible_text, then escapes what is left.
 */
#include "stats/markup_text.h"

#include "stats/utf8_scan.h"

std::string markup_text(const std::string& raw, Markup markup) {
    std::string out;
    // Each character is replaced once, so an added entity's ampersand is not escaped again.
    for (const char c : visible_text(raw, markup == Markup::html ? not_html_text : not_xml_text, false)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}
