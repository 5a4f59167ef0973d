#pragma once

#include <span>

// One unit of the card's upper-case table and its upper case.
struct FatUpcasePair {
    char16_t unit;
    char16_t upper;
};

// The table as the build read it from res/fat-upcase.txt, in ascending order.
std::span<const FatUpcasePair> FatUpcaseTable();
