#pragma once
// Firmware images, bootloader-and-firmware packages and version texts, as the
// camera and its update files carry them. Everything here is outside input:
// every length is checked against the data before it is used.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/devicecommand.h"  // kMaxImageSize

namespace qirano {

inline constexpr std::size_t kTrailerWindow = 200;  // the trailer lies in the last 200 bytes
inline constexpr std::string_view kImageMagic = "ORVALENTIS";
inline constexpr float kVersionThreshold = 1.88f;
inline constexpr const char* kBootloaderTempName = "bl.tmp";
inline constexpr const char* kFirmwareTempName = "fw.tmp";

// A version text holds "VER ", then a 5-character version at +4 and an
// 11-character date at +10.
struct VersionFields {
    std::string version;    // the 5 characters as sent ("01.88")
    std::string date;       // up to 11 characters; shorter when the text ends early
    float number = 0;       // the version read as a decimal number
    bool complete = false;  // both the version and the full 11-character date were present
};

// Finds the first "VER " and reads the fields after it. No "VER ", fewer than
// 5 characters after it, or a version that does not start with a number: none.
std::optional<VersionFields> ParseVersionText(std::string_view text);

// The 8-bit sum of all bytes; a good image sums to 0.
std::uint8_t ByteSum(std::span<const std::uint8_t> data);

// The trailer text of a firmware image: the last 200 bytes (or the whole image
// when shorter) without their zero bytes, from the first 'O' on. None unless it
// starts with the magic. At most 200 characters.
std::optional<std::string> ImageTrailerText(std::span<const std::uint8_t> image);

// Reads a whole file into memory. Returns the file's size in *size (0 when it
// cannot be opened) and no data when it cannot be opened or is larger than
// limit, so a huge file is never read.
enum class ReadResult { Ok, CannotOpen, TooLarge, ReadFailed };
ReadResult ReadWholeFile(const std::filesystem::path& path, std::size_t limit,
                         std::vector<std::uint8_t>& out);

// Splits a package ("BOOT" at offset 4) into bl.tmp and fw.tmp in dir, both
// created empty first. Returns 1 when split, 0 when the file is not a package
// (the whole file is the firmware image), -1 when a package is damaged: a
// section length below its 8-byte header or reaching past the file, or a file
// that cannot be written.
int SplitPackage(const std::filesystem::path& path, const std::filesystem::path& dir);

// Removes bl.tmp and fw.tmp from dir if they exist.
void RemoveTempFiles(const std::filesystem::path& dir);

}  // namespace qirano
