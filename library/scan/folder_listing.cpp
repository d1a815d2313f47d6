#include "library/scan/folder_listing.h"

#include <algorithm>

#include "foundation/text.h"
#include "platform/files.h"
#include "platform/unicode.h"

namespace qn::scanner {
namespace {

// Natural order of the names, bytes on a tie. ASCII names compare as they are; the others are
// converted to UTF-16 once, on first need, rather than once per comparison.
template <typename NameOf>
std::vector<size_t> orderByName(size_t count, NameOf nameOf) {
    std::vector<char> ascii(count);
    for (size_t i = 0; i < count; ++i) {
        const std::string& name = nameOf(i);
        ascii[i] = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    }
    std::vector<std::u16string> wide(count);
    std::vector<char> converted(count);
    auto wideOf = [&](size_t i) -> const std::u16string& {
        if (!converted[i]) {
            wide[i] = utf8ToWide(nameOf(i));
            converted[i] = true;
        }
        return wide[i];
    };
    auto listedBefore = [&](size_t a, size_t b) {
        std::optional<int> order;
        if (ascii[a] && ascii[b]) order = platform::compareNaturalAscii(nameOf(a), nameOf(b));
        if (!order) order = platform::compareNatural(wideOf(a), wideOf(b));
        const int sign = order ? *order : naturalCompare(nameOf(a), nameOf(b));
        return sign != 0 ? sign < 0 : nameOf(a) < nameOf(b);
    };
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), listedBefore);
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
