#pragma once
// A private folder for fuzzers that must write files: on a memory file
// system when the machine has one, so an input costs no disk writes. It goes
// when the fuzzer exits normally.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qirano::fuzz {

inline const std::string& WorkDir() {
    // Never destroyed, so the exit handler still finds it.
    static const std::string& dir = *new std::string([] {
        const char* tmp = std::getenv("TMPDIR");
        for (std::string base : {std::string("/dev/shm"), std::string(tmp ? tmp : "/tmp")}) {
            std::string t = base + "/qirano-fuzz-XXXXXX";
            if (mkdtemp(t.data())) {
                std::atexit([] {
                    std::error_code ec;
                    std::filesystem::remove_all(WorkDir(), ec);
                });
                return t;
            }
        }
        std::abort();
    }());
    return dir;
}

}  // namespace qirano::fuzz
