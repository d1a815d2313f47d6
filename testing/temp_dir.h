#pragma once
#include <string>
#include <vector>

namespace qn::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "quarn-test");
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
