/*
 * Makes and removes temporary folders, and writes, reads and lists files for tests. The
 * constructor first picks a base that suits the reach asked for and the length of a socket's path,
 * then lets mkdtemp make a unique folder there.
 */
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace qn::test {

namespace {

// Whether a user who owns none of them may pass through the folder and every folder above it.
bool anyoneMayPass(const std::string& folder) {
    std::filesystem::path path = std::filesystem::absolute(folder);
    for (;;) {
        struct stat info{};
        // Passing through needs the execute bit for others: 0711 will do, 0700 will not.
        if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || (info.st_mode & S_IXOTH) == 0) return false;
        // The root is its own parent, so the walk has to end here, after the root itself was
        // checked.
        if (!path.has_relative_path()) return true;
        path = path.parent_path();
    }
}

std::string baseFolder(TempDir::Reach reach) {
    const char* named = getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    const std::string base = named && *named ? named : "/tmp";
    if (reach == TempDir::Reach::ThisUser || anyoneMayPass(base)) return base;
    for (const char* shared : {"/tmp", "/var/tmp"}) {
        // Entering is not enough: this process must also be able to make its folder there.
        if (anyoneMayPass(shared) && access(shared, W_OK) == 0) return shared;
    }
    throw std::runtime_error("no temporary folder that every user may enter (" + base + ", /tmp, /var/tmp)");
}

}  // namespace

TempDir::TempDir(const std::string& prefix, Reach reach, size_t socketName) {
    constexpr size_t kSocketPathBytes = sizeof(sockaddr_un::sun_path) - 1;
    std::string base = baseFolder(reach);
    const size_t below = prefix.size() + 8 + socketName;  // "/" prefix "-XXXXXX", then the socket's name
    // With the prefix "quarn-test" and "/run/native", below is 10 + 8 + 11 = 29: a base of 78
    // bytes just fits into 107, one of 79 gives way to "/tmp".
    if (socketName > 0 && base.size() + below > kSocketPathBytes) base = "/tmp";
    std::string pattern = base + "/" + prefix + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Read-only files and folders must not keep the tree alive.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator opens a folder only at the next increment, so one that was closed to its
        // owner can be entered by then.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

// ASSERT_TRUE needs a function that returns void and leaves only this one: the caller runs on
// after a failure.
void writeTestFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "could not write " << path;
}

std::string readTestFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> entriesBelow(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        names.push_back(std::filesystem::relative(it->path(), folder).string());
    }
    // Folders are read in no set order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qn::test
