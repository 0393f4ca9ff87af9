#pragma once
// Whole-file reads and writes for tests.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qirano::testing {

// The file's bytes; empty when it cannot be read.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path);
std::string ReadText(const std::filesystem::path& path);

// Replaces the file with `bytes`; false when it cannot be written whole.
bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace qirano::testing
