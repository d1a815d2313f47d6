#include "library/model/file_pages.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "library/model/write_ahead_log.h"

namespace qn {
namespace {

constexpr size_t kFileHeaderBytes = 100;
constexpr uint32_t kSmallestPage = 512;
constexpr uint32_t kLargestPage = 65536;
constexpr uint32_t kDefaultPageSize = 4096;
constexpr unsigned char kTableLeafPage = 0x0D;
// The pages the size is judged by: the first of them, hundreds of pages of any size, so that a
// start does not read a large library twice.
constexpr uint64_t kJudgedBytes = uint64_t{2} << 20;
constexpr char kFormatName[] = "SQLite format 3";  // with its closing zero: the header's first 16 bytes
// The shares of a page a row's bytes may take, which SQLite's format fixes.
constexpr unsigned char kPayloadShares[3] = {64, 32, 32};
// The schema format numbers SQLite reads (0 before the first table), at header offset 44.
constexpr uint32_t kNewestSchemaFormat = 4;
constexpr uint32_t kUtf8 = 1;  // the text encoding, at offset 56: a library's texts are UTF-8 (0 before the first)

using OpenFile = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

uint32_t twoBytes(const unsigned char* bytes) { return static_cast<uint32_t>(bytes[0]) << 8 | bytes[1]; }

uint32_t fourBytes(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

void putFourBytes(unsigned char* bytes, uint32_t value) {
    for (int i = 3; i >= 0; --i, value >>= 8) bytes[i] = static_cast<unsigned char>(value & 0xFF);
}

uint32_t declaredSize(const unsigned char* header) {
    const uint32_t declared = twoBytes(header + 16);
    const uint32_t size = declared == 1 ? kLargestPage : declared;
    return size >= kSmallestPage && size <= kLargestPage && (size & (size - 1)) == 0 ? size : 0;
}

// Whether the bytes at `page` + `at` read as the header of a tree page of `size` bytes: its kind,
// and its cells' offsets all inside the page, past the header and its list of offsets.
bool looksLikeTreePage(const unsigned char* page, uint32_t at, uint32_t size) {
    const unsigned char* head = page + at;
    const unsigned char kind = head[0];
    if (kind != 0x02 && kind != 0x05 && kind != 0x0A && kind != 0x0D) return false;
    const bool interior = kind == 0x02 || kind == 0x05;
    const uint32_t headLength = interior ? 12 : 8;
    const uint32_t cells = twoBytes(head + 3);
    const uint32_t content = twoBytes(head + 5) == 0 ? kLargestPage : twoBytes(head + 5);
    const uint32_t offsetsEnd = at + headLength + 2 * cells;
    if (offsetsEnd > content || content > size) return false;
    const uint32_t firstFree = twoBytes(head + 1);
    if (firstFree != 0 && (firstFree < offsetsEnd || firstFree + 4 > size)) return false;
    if (interior && (cells == 0 || fourBytes(head + 8) == 0)) return false;
    for (uint32_t i = 0; i < cells; ++i) {
        const uint32_t cell = twoBytes(head + headLength + 2 * i);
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
            if (read < kFileHeaderBytes) return facts;
            const unsigned char* header = block.data();
            facts.declaredPageSize = declaredSize(header);
            facts.headerWhole = std::memcmp(header, kFormatName, sizeof kFormatName) == 0 &&
                                std::memcmp(header + 21, kPayloadShares, sizeof kPayloadShares) == 0 &&
                                facts.declaredPageSize != 0 && fourBytes(header + 44) <= kNewestSchemaFormat &&
                                fourBytes(header + 56) <= kUtf8;
            // The page count holds only while the change counter beside it matches the header's.
            if (fourBytes(header + 92) == fourBytes(header + 24)) facts.countedPages = fourBytes(header + 28);
            facts.firstFreeListPage = fourBytes(header + 32);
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
                const uint32_t treeAt = offset == 0 && at == 0 ? kFileHeaderBytes : 0;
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
        return bytes[0] == kTableLeafPage && (bytes[3] != 0 || bytes[4] != 0);
    };
    for (uint32_t trunk = fourBytes(page.data() + 32); trunk >= 2 && trunk <= count_ && !free[trunk];) {
        if (!read(trunk, page) || holdsRows(page)) break;
        free[trunk] = true;
        const uint32_t listed = std::min<uint32_t>(fourBytes(page.data() + 4), pageSize_ / 4 - 2);
        for (uint32_t i = 0; i < listed; ++i) {
            const uint32_t leaf = fourBytes(page.data() + 8 + 4 * i);
            if (leaf >= 2 && leaf <= count_) free[leaf] = true;
        }
        trunk = fourBytes(page.data());
    }
    return free;
}

uint64_t tableLeafCells(const std::string& file, const FilePages& facts) {
    DatabasePages pages(file, facts.readingPageSize());
    const std::vector<bool> free = facts.headerFitsPages() ? pages.freePages() : std::vector<bool>();
    uint64_t cells = 0;
    pages.forEachPage([&](uint32_t number, const unsigned char* page) {
        if (page[0] == kTableLeafPage && (number >= free.size() || !free[number])) cells += twoBytes(page + 3);
    });
    return cells;
}

bool repairFileHeader(const std::string& file, uint32_t pageSize) {
    OpenFile out(std::fopen(file.c_str(), "r+be"), std::fclose);
    unsigned char header[kFileHeaderBytes] = {};
    if (!out || std::fread(header, 1, kFileHeaderBytes, out.get()) != kFileHeaderBytes) return false;
    std::memcpy(header, kFormatName, sizeof kFormatName);
    header[16] = static_cast<unsigned char>(pageSize == kLargestPage ? 0 : pageSize >> 8);
    header[17] = static_cast<unsigned char>(pageSize == kLargestPage ? 1 : pageSize & 0xFF);
    // The file's journal: a write-ahead log (2) or a rollback journal (1), both as one.
    if ((header[18] != 1 && header[18] != 2) || header[19] != header[18]) header[18] = header[19] = 2;
    std::memcpy(header + 21, kPayloadShares, sizeof kPayloadShares);
    if (fourBytes(header + 44) > kNewestSchemaFormat) putFourBytes(header + 44, kNewestSchemaFormat);
    if (fourBytes(header + 56) > kUtf8) putFourBytes(header + 56, kUtf8);
    return std::fseek(out.get(), 0, SEEK_SET) == 0 &&
           std::fwrite(header, 1, kFileHeaderBytes, out.get()) == kFileHeaderBytes &&
           std::fclose(out.release()) == 0;
}

}  // namespace qn
