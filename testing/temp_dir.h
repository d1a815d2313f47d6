#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace qn::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the object goes.
class TempDir {
public:
    // Who must be able to reach the folder (its own permissions are the maker's to set): with
    // AnyUser it lies under $TMPDIR only when every folder above lets anyone pass, else under /tmp
    // or /var/tmp; test harnesses give $TMPDIR a private folder (0700) that other users cannot
    // enter. Throws when no such folder exists.
    enum class Reach { ThisUser, AnyUser };
    // socketName: the bytes of the name of a Unix socket that will lie in it (with its folders below
    // this one, "/run/native" say). A socket's path has at most 107 bytes, which a harness's deep
    // $TMPDIR (and an ordinary user's home and temporary folder within it) can leave no room for:
    // the folder then lies under /tmp.
    explicit TempDir(const std::string& prefix = "quarn-test", Reach reach = Reach::ThisUser, size_t socketName = 0);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// Writes bytes to a file, creating its folders; fails the current test when it cannot.
void writeTestFile(const std::string& path, const std::string& bytes);
// The whole file; "" when it cannot be read.
std::string readTestFile(const std::string& path);
// Every entry below the folder, hidden ones included, as paths relative to it, sorted.
std::vector<std::string> entriesBelow(const std::string& folder);

}  // namespace qn::test
