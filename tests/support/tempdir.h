#pragma once
// A fresh folder of a unique name under the system's temporary folder,
// removed with everything in it when the object goes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qirano::testing {

class TempDir {
  public:
    // Aborts when no folder can be made: no test can run without one.
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of `name` inside the folder.
    std::string File(const std::string& name) const;
    // Writes `bytes` to `name` (a relative path; folders on the way are
    // made) and returns the file's path.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

  private:
    std::filesystem::path path_;
};

}  // namespace qirano::testing
