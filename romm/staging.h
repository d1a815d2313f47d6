#pragma once
// The entries a RomM download makes in a game folder before its ROM is in place: the body as it
// arrives (".quarn-romm-<id>.part"), the downloaded file, a copy for another folder and the folder
// an archive is unpacked into, all hidden under ".quarn-romm-". Each is held by a lock from the
// moment it exists until it is removed or has become the ROM, so a download that was killed (or
// whose computer lost power) leaves entries that nobody holds: those are swept when a download
// into the folder starts and once at start for every game folder. A running download's entries,
// in this process or another, are never touched.
#include <string>
#include <vector>

#include "platform/files.h"

namespace qn::romm {

// Entries one step of a download made: removed (file or whole folder, links as links) when the
// object goes, unless released because they became the installed ROM; their locks go only then.
class StagingPaths {
public:
    StagingPaths() = default;
    ~StagingPaths();
    StagingPaths(const StagingPaths&) = delete;
    StagingPaths& operator=(const StagingPaths&) = delete;

    // A new staging name in the folder whose file `name + suffix` is made empty and held; the
    // name, or "" when the file cannot be made. Both `name` and `name + suffix` are this object's
    // to remove: a download writes the suffixed file and renames it to the name, which keeps the
    // lock on it.
    std::string newFile(const std::string& folder, const std::string& suffix = "");
    // The held file made by newFile, for writing into; null for a path that is none of them.
    const platform::File* file(const std::string& path) const;
    // A new, empty, held staging folder; "" when it cannot be made.
    std::string newFolder(const std::string& folder);
    // The entry became the ROM: it is kept.
    void release(const std::string& path);

private:
    struct Held {
        std::vector<std::string> paths;
        platform::File lock;
    };
    std::vector<Held> held_;
};

// Whether the name is one a download gives its staging entries.
bool isStagingName(const std::string& name);

// Removes the staging entries in the folder that no download holds; how many went.
int sweepStaging(const std::string& folder);
// The same in every game folder of the library that is there (not on a drive that is missing);
// how many went in all. Takes the store's lock only to read the folders. On a job asked to cancel
// it looks at no more folders.
int sweepStagingInGameFolders();

}  // namespace qn::romm
