/*
 * Decodes table rows from a file's raw bytes, checking lengths and offsets against the page or the
 * file before following them. rowsOnPages makes a Reader, whose rows() looks for table leaves page
 * by page and takes their listed cells through rowAt, payloadOf and decode. A cell that fails a
 * check at one of these stages is left out and the scan goes on with the next, so one damaged cell
 * does not cost the others.
 */
#include "library/model/test_support/page_rows.h"

#include <algorithm>
#include <cstddef>

#include "foundation/byte_order.h"
#include "library/model/sqlite_file_format.h"

namespace qn::test {
namespace {

using namespace sqlite_file;

class Reader {
public:
    Reader(const std::string& bytes, uint32_t pageSize) : bytes_(bytes), pageSize_(pageSize) {
        // The bytes each page keeps for itself at its end (the header's byte 20).
        const uint32_t reserved = bytes.size() >= kHeaderBytes ? static_cast<unsigned char>(bytes[kReservedBytesAt]) : 0;
        usable_ = pageSize > reserved ? pageSize - reserved : pageSize;
        // The division drops a partial page at the end, as in a file cut short: offsets within
        // pages 1 to pages_ stay inside the bytes.
        pages_ = static_cast<uint32_t>(bytes.size() / pageSize);
    }

    std::vector<PageRow> rows() const {
        std::vector<PageRow> rows;
        for (uint32_t page = 1; page <= pages_; ++page) {
            const size_t start = static_cast<size_t>(page - 1) * pageSize_;
            // On page 1 the file's header comes before the page's own, but cell offsets still
            // count from the start of the page.
            const size_t head = start + (page == 1 ? kHeaderBytes : 0);
            if (byte(head) != kTableLeaf) continue;
            const uint32_t cells = twoBytes(head + kCellCountAt);
            for (uint32_t i = 0; i < cells; ++i) {
                const size_t pointer = head + kLeafHeaderBytes + 2 * i;
                // A garbled count can claim up to 65,535 cells, so the list ends at the latest
                // where the page's usable bytes do.
                if (pointer + 2 > start + usable_) break;
                const size_t cell = start + twoBytes(pointer);
                // A cell cannot begin inside the page's header or its list of pointers: such an
                // offset is damage, and only that cell is skipped.
                if (cell < head + kLeafHeaderBytes + 2 * cells || cell >= start + usable_) continue;
                if (std::optional<PageRow> row = rowAt(page, cell, start + usable_)) rows.push_back(std::move(*row));
            }
        }
        return rows;
    }

private:
    unsigned char byte(size_t at) const { return static_cast<unsigned char>(bytes_[at]); }
    uint32_t twoBytes(size_t at) const { return bigEndian16(bytes_.data() + at); }
    uint32_t fourBytes(size_t at) const { return bigEndian32(bytes_.data() + at); }

    // A varint of the format within [at, end); `at` moves past it.
    static std::optional<uint64_t> varint(const std::string& bytes, size_t& at, size_t end) {
        return sqlite_file::readVarint(reinterpret_cast<const unsigned char*>(bytes.data()), at, end);
    }

    std::optional<PageRow> rowAt(uint32_t page, size_t cell, size_t pageEnd) const {
        size_t at = cell;
        const std::optional<uint64_t> payload = varint(bytes_, at, pageEnd);
        const std::optional<uint64_t> rowId = varint(bytes_, at, pageEnd);
        if (!payload || !rowId || *payload > (uint64_t{1} << 31)) return std::nullopt;
        const std::optional<std::string> record = payloadOf(at, *payload, pageEnd);
        if (!record) return std::nullopt;
        PageRow row{page, static_cast<int64_t>(*rowId), {}};
        if (!decode(*record, row.values)) return std::nullopt;
        return row;
    }

    // The payload's bytes: on the page, and over further pages for a long one.
    std::optional<std::string> payloadOf(size_t at, uint64_t payload, size_t pageEnd) const {
        // With 4096 usable bytes, `most` is 4061 and `least` 489. A payload of 5000 keeps 489 +
        // 4511 % 4092 = 908 bytes here, and the other 4092 fill one further page. For 4500 the sum
        // is 4500, above `most`, so only 489 stay.
        const uint64_t most = usable_ - 35;
        uint64_t local = payload;
        if (payload > most) {
            const uint64_t least = (usable_ - 12) * 32 / 255 - 23;
            local = least + (payload - least) % (usable_ - 4);
            if (local > most) local = least;
        }
        if (at + local > pageEnd) return std::nullopt;
        std::string record = bytes_.substr(at, local);
        if (local == payload) return record;
        if (at + local + 4 > pageEnd) return std::nullopt;
        uint32_t next = fourBytes(at + local);
        for (uint32_t hops = 0; record.size() < payload; ++hops) {
            // Page 0 ends a chain and page 1 is never part of one, so a chain that stops before
            // the payload is complete gives no row. One with more hops than the file has pages
            // must be going in circles.
            if (next < 2 || next > pages_ || hops > pages_) return std::nullopt;
            const size_t start = static_cast<size_t>(next - 1) * pageSize_;
            const uint64_t take = std::min<uint64_t>(payload - record.size(), usable_ - 4);
            record.append(bytes_, start + 4, take);
            next = fourBytes(start);
        }
        return record;
    }

    // A record: its header's length, each value's kind, then the values, which end with its bytes.
    static bool decode(const std::string& record, std::vector<std::optional<std::string>>& values) {
        size_t at = 0;
        const std::optional<uint64_t> headerLength = varint(record, at, record.size());
        // The header's length counts its own varint too, so it cannot be less than the bytes just
        // read.
        if (!headerLength || *headerLength > record.size() || *headerLength < at) return false;
        std::vector<uint64_t> kinds;
        while (at < *headerLength) {
            const std::optional<uint64_t> kind = varint(record, at, *headerLength);
            // The format reserves kinds 10 and 11; refusing them also keeps the index into
            // kIntegerBytes below 10.
            if (!kind || *kind == 10 || *kind == 11) return false;
            kinds.push_back(*kind);
        }
        size_t value = *headerLength;
        static constexpr uint64_t kIntegerBytes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
        for (const uint64_t kind : kinds) {
            // From 12 up, even kinds are blobs and odd ones texts: kind 23 is a text of (23 - 12)
            // / 2 = 5 bytes. Kinds 8 and 9 stand for the constants 0 and 1 and take no bytes.
            const uint64_t length = kind >= 12 ? (kind - 12) / 2 : kIntegerBytes[kind];
            if (value + length > record.size()) return false;
            if (kind >= 12) {
                values.emplace_back(record.substr(value, length));
            } else {
                values.emplace_back();
            }
            value += length;
        }
        // Bytes left over mean the header and the values disagree, so the record is refused.
        return value == record.size();
    }

    const std::string& bytes_;
    uint32_t pageSize_;
    uint32_t usable_ = 0;
    uint32_t pages_ = 0;
};

}  // namespace

std::vector<PageRow> rowsOnPages(const std::string& bytes, uint32_t pageSize) {
    // 512 is the format's smallest page size. With at most 255 bytes reserved, at least 257 stay
    // usable, so the subtractions in payloadOf cannot wrap.
    if (pageSize < 512) return {};
    return Reader(bytes, pageSize).rows();
}

}  // namespace qn::test
