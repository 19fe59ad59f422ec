#pragma once
#include <string>

namespace korvani::test {

// A fresh folder under the system's temporary directory, removed with everything
// in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] std::string join(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace korvani::test
