/*
 * Makes a uniquely named folder on construction; destruction gives the owner full access to its
 * subfolders, then deletes the tree.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace korvani::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvani-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so pattern then holds the real name.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave folders without write permission; open them up first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Both is_directory and permissions follow links; without the symlink check, a linked
        // folder outside the tree would change mode.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    // Filesystem errors land in ec rather than throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace korvani::test
