#include "library/model/file_pages.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/byte_order.h"
#include "library/model/sqlite_file_format.h"
#include "library/model/write_ahead_log.h"

namespace qn {
namespace {

using namespace sqlite_file;

// The pages the size is judged by: the first of them, hundreds of pages of any size, so that a
// start does not read a large library twice.
constexpr uint64_t kJudgedBytes = uint64_t{2} << 20;

using OpenFile = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

uint32_t declaredSize(const unsigned char* header) {
    const uint32_t declared = bigEndian16(header + kPageSizeAt);
    const uint32_t size = declared == 1 ? kLargestPage : declared;
    return isPageSize(size) ? size : 0;
}

// Whether the bytes at `page` + `at` read as the header of a tree page of `size` bytes: its kind,
// and its cells' offsets all inside the page, past the header and its list of offsets.
bool looksLikeTreePage(const unsigned char* page, uint32_t at, uint32_t size) {
    const unsigned char* head = page + at;
    const unsigned char kind = head[0];
    if (!isTreePage(kind)) return false;
    const bool interior = isInterior(kind);
    const size_t headLength = treeHeaderBytes(kind);
    const uint32_t cells = bigEndian16(head + kCellCountAt);
    const uint32_t content = bigEndian16(head + kContentStartAt) == 0 ? kLargestPage : bigEndian16(head + kContentStartAt);
    const uint32_t offsetsEnd = at + static_cast<uint32_t>(headLength) + 2 * cells;
    if (offsetsEnd > content || content > size) return false;
    const uint32_t firstFree = bigEndian16(head + kFirstFreeBlockAt);
    if (firstFree != 0 && (firstFree < offsetsEnd || firstFree + 4 > size)) return false;
    if (interior && (cells == 0 || bigEndian32(head + kRightChildAt) == 0)) return false;
    for (uint32_t i = 0; i < cells; ++i) {
        const uint32_t cell = bigEndian16(head + headLength + 2 * i);
        if (cell < content || cell + 2 > size) return false;
    }
    return true;
}

}  // namespace

uint32_t FilePages::readingPageSize() const {
    if (pageSize != 0) return pageSize;
    return declaredPageSize != 0 ? declaredPageSize : kDefaultPageSize;
}

bool FilePages::headerFitsPages() const { return headerWhole && declaredPageSize != 0 && declaredPageSize == pageSize; }

FilePages readFilePages(const std::string& file) {
    FilePages facts;
    OpenFile in(std::fopen(file.c_str(), "rbe"), std::fclose);
    if (!in) return facts;
    // Pages of every size a file may have, counted where they fall for each size: a block of the
    // largest size holds whole pages of each.
    constexpr size_t kSizes = 8;
    std::array<uint64_t, kSizes> shown{};
    std::vector<unsigned char> block(kLargestPage);
    for (uint64_t offset = 0;; offset += kLargestPage) {
        const size_t read = std::fread(block.data(), 1, block.size(), in.get());
        if (offset == 0) {
            if (read < kHeaderBytes) return facts;
            const unsigned char* header = block.data();
            facts.declaredPageSize = declaredSize(header);
            facts.headerWhole = std::memcmp(header, kFormatName, sizeof kFormatName) == 0 &&
                                std::memcmp(header + kPayloadSharesAt, kPayloadShares, sizeof kPayloadShares) == 0 &&
                                facts.declaredPageSize != 0 &&
                                bigEndian32(header + kSchemaFormatAt) <= kNewestSchemaFormat &&
                                bigEndian32(header + kTextEncodingAt) <= kUtf8;
            // The page count holds only while the change counter beside it matches the header's.
            if (bigEndian32(header + kValidForAt) == bigEndian32(header + kChangeCounterAt)) {
                facts.countedPages = bigEndian32(header + kPageCountAt);
            }
            facts.firstFreeListPage = bigEndian32(header + kFirstTrunkAt);
        }
        facts.bytes += read;
        if (offset >= kJudgedBytes) {
            // The rest only counts to the length.
            if (std::fseek(in.get(), 0, SEEK_END) == 0) {
                const long end = std::ftell(in.get());
                if (end > 0) facts.bytes = static_cast<uint64_t>(end);
            }
            break;
        }
        for (size_t s = 0; s < kSizes; ++s) {
            const uint32_t size = kSmallestPage << s;
            for (uint32_t at = 0; at + size <= read; at += size) {
                // The first page's tree starts after the file's header.
                const uint32_t treeAt = offset == 0 && at == 0 ? kHeaderBytes : 0;
                shown[s] += looksLikeTreePage(block.data() + at, treeAt, size);
            }
        }
        if (read < block.size()) break;
    }
    // The size most pages show; of sizes that show as many (a file of very few pages), the
    // declared one, else the smallest.
    uint64_t most = 0;
    for (size_t s = 0; s < kSizes; ++s) {
        const uint32_t size = kSmallestPage << s;
        if (shown[s] > most || (shown[s] == most && most > 0 && size == facts.declaredPageSize)) {
            most = shown[s];
            facts.pageSize = size;
        }
    }
    return facts;
}

struct DatabasePages::Open {
    OpenFile file{nullptr, std::fclose};
    OpenFile log{nullptr, std::fclose};
    LoggedPages logged;
};

DatabasePages::DatabasePages(const std::string& file, uint32_t pageSize)
    : open_(std::make_unique<Open>()), pageSize_(pageSize) {
    open_->file.reset(std::fopen(file.c_str(), "rbe"));
    if (!open_->file || pageSize < kSmallestPage) return;
    // Pages are read one by one, mostly in order: a buffer of many spares the reads.
    std::setvbuf(open_->file.get(), nullptr, _IOFBF, size_t{1} << 20);
    open_->logged = readLoggedPages(file + "-wal");
    if (open_->logged.pageSize == pageSize) open_->log.reset(std::fopen((file + "-wal").c_str(), "rbe"));
    if (open_->log) {
        count_ = open_->logged.databasePages;
    } else if (std::fseek(open_->file.get(), 0, SEEK_END) == 0) {
        const long end = std::ftell(open_->file.get());
        count_ = end > 0 ? static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(end) / pageSize, UINT32_MAX))
                         : 0;
    }
}

DatabasePages::~DatabasePages() = default;

bool DatabasePages::read(uint32_t page, std::vector<unsigned char>& bytes) {
    if (page == 0 || !open_->file) return false;
    bytes.resize(pageSize_);
    std::FILE* from = open_->file.get();
    uint64_t at = static_cast<uint64_t>(page - 1) * pageSize_;
    if (open_->log) {
        const auto logged = open_->logged.pages.find(page);
        if (logged != open_->logged.pages.end()) {
            from = open_->log.get();
            at = logged->second;
        }
    }
    return std::fseek(from, static_cast<long>(at), SEEK_SET) == 0 &&
           std::fread(bytes.data(), 1, pageSize_, from) == pageSize_;
}

void DatabasePages::forEachPage(const std::function<void(uint32_t page, const unsigned char* bytes)>& each) {
    if (!open_->file || count_ < 2 || std::fseek(open_->file.get(), static_cast<long>(pageSize_), SEEK_SET) != 0) {
        return;
    }
    std::vector<unsigned char> block(std::max<size_t>(pageSize_, size_t{1} << 20) / pageSize_ * pageSize_);
    std::vector<unsigned char> logged;
    uint32_t blockFirst = 2;  // the block holds the file's pages from this one on
    size_t blockPages = 0;    // and this many of them
    for (uint32_t page = 2; page <= count_; ++page) {
        if (page >= blockFirst + blockPages) {
            blockFirst = page;
            blockPages = std::fread(block.data(), 1, block.size(), open_->file.get()) / pageSize_;
        }
        if (open_->log && open_->logged.pages.count(page) > 0) {
            if (!read(page, logged)) return;  // from the log: the file is read on where it was
            each(page, logged.data());
        } else if (page < blockFirst + blockPages) {
            each(page, block.data() + static_cast<size_t>(page - blockFirst) * pageSize_);
        } else {
            return;
        }
    }
}

std::vector<bool> DatabasePages::freePages() {
    std::vector<bool> free(static_cast<size_t>(count_) + 1, false);
    std::vector<unsigned char> page;
    if (!read(1, page)) return free;
    const auto holdsRows = [](const std::vector<unsigned char>& bytes) {
        return bytes[0] == kTableLeaf && bigEndian16(bytes.data() + kCellCountAt) != 0;
    };
    for (uint32_t trunk = bigEndian32(page.data() + kFirstTrunkAt); trunk >= 2 && trunk <= count_ && !free[trunk];) {
        if (!read(trunk, page) || holdsRows(page)) break;
        free[trunk] = true;
        const uint32_t listed = std::min<uint32_t>(bigEndian32(page.data() + kTrunkLeafCountAt),
                                                   static_cast<uint32_t>((pageSize_ - kTrunkLeavesAt) / 4));
        for (uint32_t i = 0; i < listed; ++i) {
            const uint32_t leaf = bigEndian32(page.data() + kTrunkLeavesAt + 4 * i);
            if (leaf >= 2 && leaf <= count_) free[leaf] = true;
        }
        trunk = bigEndian32(page.data() + kNextTrunkAt);
    }
    return free;
}

uint64_t tableLeafCells(const std::string& file, const FilePages& facts) {
    DatabasePages pages(file, facts.readingPageSize());
    const std::vector<bool> free = facts.headerFitsPages() ? pages.freePages() : std::vector<bool>();
    uint64_t cells = 0;
    pages.forEachPage([&](uint32_t number, const unsigned char* page) {
        if (page[0] == kTableLeaf && (number >= free.size() || !free[number])) cells += bigEndian16(page + kCellCountAt);
    });
    return cells;
}

bool repairFileHeader(const std::string& file, uint32_t pageSize) {
    OpenFile out(std::fopen(file.c_str(), "r+be"), std::fclose);
    unsigned char header[kHeaderBytes] = {};
    if (!out || std::fread(header, 1, kHeaderBytes, out.get()) != kHeaderBytes) return false;
    std::memcpy(header, kFormatName, sizeof kFormatName);
    putBigEndian16(header + kPageSizeAt, pageSize == kLargestPage ? 1 : pageSize);
    // The file's journal: a write-ahead log (2) or a rollback journal (1), both as one.
    unsigned char& written = header[kWriteVersionAt];
    unsigned char& read = header[kReadVersionAt];
    if ((written != 1 && written != 2) || read != written) written = read = 2;
    std::memcpy(header + kPayloadSharesAt, kPayloadShares, sizeof kPayloadShares);
    if (bigEndian32(header + kSchemaFormatAt) > kNewestSchemaFormat) {
        putBigEndian32(header + kSchemaFormatAt, kNewestSchemaFormat);
    }
    if (bigEndian32(header + kTextEncodingAt) > kUtf8) putBigEndian32(header + kTextEncodingAt, kUtf8);
    return std::fseek(out.get(), 0, SEEK_SET) == 0 &&
           std::fwrite(header, 1, kHeaderBytes, out.get()) == kHeaderBytes &&
           std::fclose(out.release()) == 0;
}

}  // namespace qn
