// Random pieces of log rows, for the tests that check the readers against a plain reading.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace lorvane::test {

inline std::string random_digits(std::mt19937& random, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += static_cast<char>('0' + random() % 10);
    }
    return text;
}

} // namespace lorvane::test
