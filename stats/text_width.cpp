/*
 * Estimates the drawn width of a text by adding up the advance of each character and scaling the
 * sum to the font size. Characters are decoded with utf8_character; printable ASCII is looked up
 * in the table for the weight, and the rest takes a fixed width or none.
 */
#include "stats/text_width.h"

#include <cstdint>

#include "stats/utf8_scan.h"

namespace {

constexpr int per_em = 1000;
constexpr int ascii_first = 0x20;
// Both tables are indexed by the character minus 0x20, so they need exactly 95 entries in code
// order: 0x7E - 0x20 + 1.
constexpr int ascii_count = 95;  // ' ' through '~'

// Advance widths in thousandths of an em, rounded up, of DejaVu Sans and DejaVu Sans Bold for ' '..'~'.
constexpr int normal_widths[ascii_count] = {
    318, 401, 460, 838, 637, 951, 780, 275, 391, 391, 500, 838, 318, 361, 318, 337, 637, 637, 637, 637,
    637, 637, 637, 637, 637, 637, 337, 337, 838, 838, 838, 531, 1000, 685, 687, 699, 771, 632, 576, 775,
    752, 295, 295, 656, 558, 863, 749, 788, 604, 788, 695, 635, 611, 732, 685, 989, 686, 611, 686, 391,
    337, 391, 838, 500, 500, 613, 635, 550, 635, 616, 353, 635, 634, 278, 278, 580, 278, 975, 634, 612,
    635, 635, 412, 521, 393, 634, 592, 818, 592, 592, 525, 637, 337, 637, 838};
constexpr int bold_widths[ascii_count] = {
    349, 457, 521, 838, 696, 1002, 873, 307, 458, 458, 523, 838, 380, 416, 380, 366, 696, 696, 696, 696,
    696, 696, 696, 696, 696, 696, 400, 400, 838, 838, 838, 581, 1000, 774, 763, 734, 831, 684, 684, 821,
    837, 373, 373, 775, 638, 996, 837, 851, 733, 851, 771, 721, 683, 813, 774, 1104, 771, 725, 726, 458,
    366, 458, 838, 500, 500, 675, 716, 593, 716, 679, 436, 716, 712, 343, 343, 666, 343, 1042, 712, 688,
    716, 716, 494, 596, 479, 712, 652, 924, 646, 652, 583, 712, 366, 712, 838};
constexpr int other_width = 1000;
constexpr int other_bold_width = 1104;  // the widest bold letter

// Combining diacritics, zero-width characters with the direction marks, and variation selectors.
// Marks outside these ranges count a full em, which errs on the wide side.
bool combining(uint32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F);
}

}  // namespace

// "Hi" in the normal weight is 752 + 278 = 1030 thousandths, so 10.3 pixels at size 10; in bold it
// is 837 + 343 = 1180, so 11.8.
double drawn_width(const std::string& text, double font_size, FontWeight weight) {
    const int* widths = weight == FontWeight::bold ? bold_widths : normal_widths;
    long long total = 0;
    for (size_t at = 0; at < text.size();) {
        uint32_t c = 0;
        const size_t length = utf8_character(text, at, c);
        // A malformed byte must still advance by one or the loop would not end. It leaves c at 0
        // and so counts as a full-width character.
        at += length == 0 ? 1 : length;
        if (c >= ascii_first && c < ascii_first + ascii_count) total += widths[c - ascii_first];
        else if (!combining(c)) total += weight == FontWeight::bold ? other_bold_width : other_width;
    }
    return font_size * static_cast<double>(total) / per_em;
}
