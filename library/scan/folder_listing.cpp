#include "library/scan/folder_listing.h"

#include <algorithm>

#include "foundation/text.h"
#include "platform/files.h"
#include "platform/unicode.h"

namespace qn::scanner {
namespace {

// Listing order of two names whose UTF-16 forms are at hand: natural order, bytes on a tie.
bool listedBefore(const std::string& a, const std::u16string& wideA, const std::string& b,
                  const std::u16string& wideB) {
    std::optional<int> order = platform::compareNatural(wideA, wideB);
    const int sign = order ? *order : naturalCompare(a, b);
    return sign != 0 ? sign < 0 : a < b;
}

// Converts each name to UTF-16 once rather than once per comparison.
template <typename NameOf>
std::vector<size_t> orderByName(size_t count, NameOf nameOf) {
    std::vector<std::u16string> wide;
    wide.reserve(count);
    for (size_t i = 0; i < count; ++i) wide.push_back(utf8ToWide(nameOf(i)));
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return listedBefore(nameOf(a), wide[a], nameOf(b), wide[b]); });
    return order;
}

}  // namespace

std::optional<std::vector<DirEntry>> listFolderUnsorted(const std::string& folder) {
    const auto items = platform::readFolder(folder);
    if (!items) return std::nullopt;
    std::vector<DirEntry> entries;
    entries.reserve(items->size());
    for (const platform::FolderItem& item : *items) {
        DirEntry entry;
        entry.name = item.name;
        entry.path = joinPath(folder, item.name);
        entry.isDirectory = item.isDirectory;
        entry.hidden = !item.name.empty() && item.name[0] == '.';
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<std::vector<DirEntry>> listFolder(const std::string& folder) {
    auto entries = listFolderUnsorted(folder);
    if (!entries) return entries;
    const std::vector<size_t> order =
        orderByName(entries->size(), [&](size_t i) -> const std::string& { return (*entries)[i].name; });
    std::vector<DirEntry> sorted;
    sorted.reserve(order.size());
    for (size_t i : order) sorted.push_back(std::move((*entries)[i]));
    return sorted;
}

std::vector<size_t> listingOrder(const std::vector<std::string>& names) {
    return orderByName(names.size(), [&](size_t i) -> const std::string& { return names[i]; });
}

std::vector<std::string> visibleFileNames(const std::vector<DirEntry>& entries) {
    std::vector<std::string> names;
    for (const DirEntry& entry : entries) {
        if (!entry.isDirectory && !entry.hidden) names.push_back(entry.name);
    }
    return names;
}

}  // namespace qn::scanner
