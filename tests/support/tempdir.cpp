/*
 * Creates a folder with a unique name under the system temporary path using mkdtemp, keeps its
 * path for building and writing files inside it, and deletes the whole tree on destruction.
 */
#include "support/tempdir.h"

#include <cstdio>
#include <cstdlib>

#include "support/files.h"

namespace qirano::testing {

TempDir::TempDir() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    // When the system temporary path can't be found, /tmp is used instead.
    if (ec) base = "/tmp";
    std::string tmpl = (base / "qirano-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in the buffer in place, so afterwards tmpl holds the
    // created folder's path.
    if (::mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const {
    return (path_ / name).string();
}

std::string TempDir::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::filesystem::path p = path_ / name;
    std::error_code ec;
    // Makes the folders for a name like "a/b.bin"; for a plain name the parent is the folder
    // itself.
    std::filesystem::create_directories(p.parent_path(), ec);
    WriteFile(p, bytes);
    return p.string();
}

}  // namespace qirano::testing
