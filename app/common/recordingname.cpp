/*
 * Classifies recording paths and bare file names by their kind prefix, and builds or parses the
 * camera's YYYYMMDD_HHMMSS names. KindPrefixPos is the one substring test that KindOfPath and
 * NameFromPrefix build on, and its position is what DateAfterPrefix reads from. KindOfFileName and
 * FirstPrefixPos apply their own rules instead.
 */
#include "common/recordingname.h"

#include <cstdio>

namespace qirano {

NameArea AreaOfKind(NameKind kind) {
    switch (kind) {
        case NameKind::Continuous:
        case NameKind::Parking:
            return NameArea::Continuous;
        case NameKind::Event:
        case NameKind::Motion:
        case NameKind::Impact:
            return NameArea::Event;
        case NameKind::Manual:
            // Manual falls through to the Manual return below, as does any value outside the enum.
            break;
    }
    return NameArea::Manual;
}

std::size_t KindPrefixPos(std::string_view path, int kind) {
    if (kind < 0 || kind >= kNameKinds) return std::string_view::npos;
    const std::size_t p = path.find(kKindPrefixes[static_cast<std::size_t>(kind)]);
    // A match at offset 0 counts as no match, and no later occurrence is looked for.
    return p == 0 ? std::string_view::npos : p;
}

int KindOfPath(std::string_view path) {
    int kind = -1;
    // Every kind is tested and the last hit kept, so a path holding both "evt_" and "moe_" reports
    // Motion (4).
    for (int k = 0; k < kNameKinds; ++k)
        if (KindPrefixPos(path, k) != std::string_view::npos) kind = k;
    return kind;
}

std::string NameFromPrefix(std::string_view path) {
    const int kind = KindOfPath(path);
    if (kind < 0) return std::string(path);
    return std::string(path.substr(KindPrefixPos(path, kind)));
}

std::string DateAfterPrefix(std::string_view path, std::size_t prefixPos) {
    std::string out;
    for (std::size_t i = 0; i < 6; ++i) {
        // Offset 6 skips the four prefix characters and two more, so "x/inf_12345678" with the
        // prefix at 2 yields "34.56.78".
        const std::size_t at = prefixPos + 6 + i;
        if (at >= path.size()) break;
        if (i == 2 || i == 4) out += '.';
        out += path[at];
    }
    return out;
}

std::size_t FirstPrefixPos(std::string_view path) {
    for (const char* prefix : kKindPrefixes) {
        const std::size_t at = path.find(prefix);
        // Unlike KindPrefixPos, a hit at 0 moves on to the next prefix in kind order rather than
        // to a later occurrence.
        if (at != std::string_view::npos && at > 0) return at;
    }
    return 0;
}

int KindOfFileName(std::string_view name) {
    for (int k = 0; k < kNameKinds; ++k)
        if (name.starts_with(kKindPrefixes[static_cast<std::size_t>(k)])) return k;
    return -1;
}

bool IsSideFile(std::string_view path) {
    return path.find(".mp4.ecc") != std::string_view::npos ||
           path.find(".mp4.xls") != std::string_view::npos;
}

std::string RecordingName(NameKind kind, const NameTime& t) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%04d%02d%02d_%02d%02d%02d.mp4", KindPrefix(kind), t.year,
                  t.month, t.day, t.hour, t.minute, t.second);
    return name;
}

std::vector<NameTime> TimesInName(std::string_view name) {
    std::vector<NameTime> found;
    auto num = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t k = 0; k < n; ++k)
            v = v * 10 + (name[at + k] - '0');
        return v;
    };
    for (std::size_t i = 0; i + 15 <= name.size(); ++i) {
        // The window is eight digits, an underscore at offset 8, then six digits, and it is tried
        // at every start offset.
        bool shape = name[i + 8] == '_';
        for (std::size_t k = 0; k < 15 && shape; ++k)
            if (k != 8 && (name[i + k] < '0' || name[i + k] > '9')) shape = false;
        if (!shape) continue;
        NameTime t;
        t.year = num(i, 4);
        t.month = num(i + 4, 2);
        t.day = num(i + 6, 2);
        t.hour = num(i + 9, 2);
        t.minute = num(i + 11, 2);
        t.second = num(i + 13, 2);
        // Only the day has a lower bound here; a window that fails is skipped and the scan moves
        // on by one character.
        if (t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
            t.second > 59)
            continue;
        found.push_back(t);
    }
    return found;
}

}  // namespace qirano
