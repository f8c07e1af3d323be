// A colour as three components meant to lie in 0..255.
#pragma once

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};
