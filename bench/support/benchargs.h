// Numbers from a benchmark's command line or environment: a mistyped one stops
// the run with a message instead of quietly becoming zero.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace qirano::bench {

// `text` as a whole number of at least `least`; `what` names it in the message.
inline long WholeNumber(const char* text, const char* what, long least = 1) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || value < least) {
        std::fprintf(stderr, "%s: want a whole number of at least %ld, got \"%s\"\n", what, least,
                     text);
        std::exit(2);
    }
    return value;
}

}  // namespace qirano::bench
