#pragma once
// How recordings are named: the six kind prefixes, where a path's prefix is,
// the date and time a camera name carries, and the files that share a
// recording's name. Every reader of names (the list, capture, export, the
// download, the emulated camera, the command line) goes through here.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qirano {

// Kinds in the order that decides between several prefixes in one path: the
// latest present wins.
enum class NameKind { Continuous, Event, Manual, Parking, Motion, Impact };
inline constexpr int kNameKinds = 6;
inline constexpr std::array<const char*, kNameKinds> kKindPrefixes = {"inf_", "evt_", "man_",
                                                                      "pak_", "moe_", "imp_"};
inline const char* KindPrefix(NameKind kind) {
    return kKindPrefixes[static_cast<int>(kind)];
}

// The camera's storage area of a kind: continuous (inf_, pak_), event (evt_,
// moe_, imp_) or manual (man_).
enum class NameArea { Continuous = 0, Event = 1, Manual = 2 };
NameArea AreaOfKind(NameKind kind);

// Where the prefix of `kind` (0..5) is in `path` by substring search, or npos.
// Only the first occurrence counts, and not at the very start: every entry of
// the list is a full path.
std::size_t KindPrefixPos(std::string_view path, int kind);
// The kind that decides the icon and the name readout, or -1 without prefix.
int KindOfPath(std::string_view path);
// The path from its deciding prefix on; the whole path without prefix.
std::string NameFromPrefix(std::string_view path);
// "%c%c.%c%c.%c%c" from offsets 6..11 after a prefix at `prefixPos`; a short
// name gives what there is.
std::string DateAfterPrefix(std::string_view path, std::size_t prefixPos);
// Where a capture's base name starts: the first prefix, in kind order, found
// after the first character; 0 without one.
std::size_t FirstPrefixPos(std::string_view path);
// The kind whose prefix a bare file name starts with (the camera's own
// storage), or -1.
int KindOfFileName(std::string_view name);

// Files beside a recording: its error-correction data and its acceleration
// export, the recording's full name followed by these.
inline constexpr char kSideDataSuffix[] = ".ecc";
inline constexpr char kExportSuffix[] = ".xls";
// True for a path that contains ".mp4.ecc" or ".mp4.xls": never a recording.
bool IsSideFile(std::string_view path);

// A local date and time as a camera name carries it.
struct NameTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// The camera's name for a recording: prefix, YYYYMMDD_HHMMSS, ".mp4".
std::string RecordingName(NameKind kind, const NameTime& t);
// Every YYYYMMDD_HHMMSS in `fileName`, from left to right, whose month is at
// most 12, day 1..31, hour, minute and second in range.
std::vector<NameTime> TimesInName(std::string_view fileName);

}  // namespace qirano
