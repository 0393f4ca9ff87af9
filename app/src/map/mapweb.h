#pragma once
// The map page's own files from web/, built into the program so the page
// cannot be changed or replaced on disk.

#include <cstddef>

namespace qirano {

struct MapWebFile {
    const char* name;  // file name in web/
    const unsigned char* data;
    std::size_t size;
};

extern const MapWebFile kMapWebFiles[];
extern const std::size_t kMapWebFileCount;

}  // namespace qirano
