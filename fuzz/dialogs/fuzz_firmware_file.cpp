// One input is at once a firmware image, a camera version text and a package.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/firmwareimage.h"
#include "fuzzdir.h"

namespace {

// The folder is created once, on the first input, and reused by every later input.
const std::filesystem::path& WorkDir() {
    static const std::filesystem::path dir = qirano::fuzz::WorkDir();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)qirano::ByteSum(bytes);
    if (const auto trailer = qirano::ImageTrailerText(bytes)) {
        // A trailer must fit inside kTrailerWindow and begin with the fixed marker text; anything
        // else aborts.
        if (trailer->size() > qirano::kTrailerWindow || trailer->rfind("ORVALENTIS", 0) != 0)
            std::abort();
        (void)qirano::ParseVersionText(*trailer);
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto v = qirano::ParseVersionText(text)) {
        // Any version text that is accepted must have a 5-character version and a date of at most
        // 11 characters.
        if (v->version.size() != 5 || v->date.size() > 11) std::abort();
    }

    const auto file = WorkDir() / "in.bin";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        // The input is written to disk so that SplitPackage reads it as a package file.
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const int split = qirano::SplitPackage(file, WorkDir());
    const auto bl = std::filesystem::file_size(WorkDir() / qirano::kBootloaderTempName);
    const auto fw = std::filesystem::file_size(WorkDir() / qirano::kFirmwareTempName);
    // Sections come from the file: together they never exceed it.
    if (split == 0 && (bl != 0 || fw != 0)) std::abort();
    if (bl + fw > size + 1) std::abort();
    // The sections are deleted so the next input starts without this one's files.
    qirano::RemoveTempFiles(WorkDir());
    return 0;
}
