#pragma once

// Identity numbers for test people made in bulk.

#include <cstdio>
#include <string>

namespace qelv::testsupport {

// A valid resident identity number of person i (i below 60,000): a birth year and a sequence
// number from i, and its check character.
inline std::string residentNumber(int i)
{
    char base[24];
    std::snprintf(base, sizeof base, "110101%04d0101%03d", 1940 + i / 1000 % 60, i % 1000);
    static const int weights[] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int k = 0; k < 17; ++k)
        sum += (base[k] - '0') * weights[k];
    return std::string(base) + "10X98765432"[sum % 11];
}

} // namespace qelv::testsupport
