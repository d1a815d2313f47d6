/*
 * Turns what a scan learned about games into bytes and back, and keeps one copy of it in the
 * process in step with the copy in the library. Both copies carry an epoch, a fresh id given at
 * each save, so a reader can tell by one short value whether its copy is the library's. A saved
 * game is recognised by a hash of its texts, not by its id, and a change in those texts makes its
 * old answers unfindable. Reading and saving go through the store and need its lock.
 */
#include "library/scan/scan_memory.h"

#include <cstring>

#include "foundation/contracts.h"
#include "foundation/ids.h"
#include "library/model/store.h"

namespace qn::scanner {

const char* const kMemoryKey = "scan.memory";
// Stored apart from the memory so that rememberedByLibrary can compare epochs without reading and
// parsing the larger value.
const char* const kMemoryEpochKey = "scan.memory.epoch";

namespace {

constexpr char kMemoryMagic[4] = {'Q', 'N', 'S', 'M'};
// To be raised when the byte layout changes: memoryFromBytes refuses another number, and the next
// scan then starts with an empty memory.
constexpr uint32_t kFormat = 1;

// Built byte by byte, so the hashes, which are stored, do not depend on the machine's byte order.
uint64_t littleEndian64(const unsigned char* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// splitmix64's finaliser: every input bit reaches every output bit.
uint64_t avalanche(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The rotation and multiplication make the order of words count. The constant added to the word
// keeps zero from being absorbed as nothing, since avalanche(0) is 0.
uint64_t absorb(uint64_t hash, uint64_t word) {
    hash ^= avalanche(word + 0x9E3779B97F4A7C15ull);
    return (hash << 27 | hash >> 37) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
}

void putU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
}
void putU64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(value >> (8 * i));
}
// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes AC 02, and
// a number below 128 takes one byte.
void putNumber(std::string& out, uint64_t value) {
    for (; value >= 0x80; value >>= 7) out += static_cast<char>(value | 0x80);
    out += static_cast<char>(value);
}
void putText(std::string& out, std::string_view text) {
    putU32(out, static_cast<uint32_t>(text.size()));
    out += text;
}

// Reads what putU32 and its kin wrote; once anything is missing every later read fails too.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return at_ == bytes_.size(); }
    // Lowest byte first, for sizes up to 8. take has already moved at_ past the bytes, hence the
    // step back by size. A failed read gives 0.
    uint64_t number(int size) {
        if (!take(static_cast<size_t>(size))) return 0;
        uint64_t value = 0;
        for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes_[at_ - size + i]);
        return value;
    }
    uint32_t u32() { return static_cast<uint32_t>(number(4)); }
    uint64_t u64() { return number(8); }
    std::string text() {
        const uint32_t size = u32();
        if (!take(size)) return {};
        return std::string(bytes_.substr(at_ - size, size));
    }
    // What putNumber wrote.
    uint64_t varying() {
        // AC 02 gives 0x2C + (2 << 7) = 300. Ten bytes are enough for 64 bits; a tenth that still
        // announces another fails the reader.
        uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const uint64_t byte = number(1);
            value |= (byte & 0x7F) << shift;
            if (!ok_ || (byte & 0x80) == 0) return value;
        }
        ok_ = false;
        return 0;
    }
    // A count of items of at least `itemSize` bytes each, refused when the rest cannot hold them.
    uint32_t count(size_t itemSize) {
        const uint32_t value = u32();
        // Keeps a damaged count from making the caller resize to billions of items: with 100 bytes
        // left and items of 8, at most 12 are accepted. Dividing avoids the overflow a
        // multiplication could have.
        if (ok_ && value > (bytes_.size() - at_) / itemSize) ok_ = false;
        return ok_ ? value : 0;
    }

private:
    bool take(size_t size) {
        // at_ never passes the end, so the subtraction cannot wrap, as at_ + size could.
        if (!ok_ || size > bytes_.size() - at_) {
            ok_ = false;
            return false;
        }
        at_ += size;
        return true;
    }
    std::string_view bytes_;
    size_t at_ = 0;
    bool ok_ = true;
};

constexpr size_t kGameBytes = 8 + 1;  // at the least: the texts' hash and the flags
// These bits are stored, so changing their values changes the format.
enum Flags : uint8_t { kDiscKnown = 1, kNamesDisc = 2, kPicturesKnown = 4 };

}  // namespace

uint64_t stableHash(std::initializer_list<std::string_view> texts) {
    uint64_t hash = 0x243F6A8885A308D3ull;
    for (std::string_view text : texts) {
        // The length goes in first, so that {"ab", "c"} and {"a", "bc"} differ, and so do texts
        // that differ just in zero bytes at the end, which the padded tail would hide.
        hash = absorb(hash, text.size());
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) hash = absorb(hash, littleEndian64(bytes + i));
        if (i < text.size()) {
            uint64_t tail = 0;
            for (size_t k = text.size(); k > i; --k) tail = (tail << 8) | bytes[k - 1];
            hash = absorb(hash, tail);
        }
    }
    return avalanche(hash);
}

uint64_t answerTextsHash(const Game& game, std::string_view emulatorKey) {
    return stableHash({game.title, game.romPath, game.libraryDisplayName, emulatorKey});
}

// The order of fields must match memoryFromBytes step by step. picturesAt is not written: the
// reader rebuilds it by appending the pictures game by game.
std::string memoryBytes(const ScanMemory& memory) {
    std::string out;
    // An estimate that saves reallocations; the string still grows if the numbers need more bytes.
    size_t size = 64 + memory.games.size() * (kGameBytes + 3) + memory.pictures.size() * 4;
    for (const RememberedPictures& list : memory.pictureLists) {
        size += 8 + list.emulatorKey.size();
        for (const auto& [path, order] : list.pictures) size += 8 + path.size();
    }
    out.reserve(size);
    out.append(kMemoryMagic, sizeof kMemoryMagic);
    putU32(out, kFormat);
    putU32(out, memory.rules);
    putText(out, memory.epoch);
    putU64(out, memory.settledDiscs);
    putU32(out, static_cast<uint32_t>(memory.pictureLists.size()));
    for (const RememberedPictures& list : memory.pictureLists) {
        putText(out, list.emulatorKey);
        putU32(out, static_cast<uint32_t>(list.pictures.size()));
        for (const auto& [path, order] : list.pictures) {
            putText(out, path);
            putU32(out, static_cast<uint32_t>(order));
        }
    }
    putU32(out, static_cast<uint32_t>(memory.games.size()));
    for (const RememberedGame& game : memory.games) {
        putU64(out, game.texts);
        const bool picturesKnown = game.pictureList != kUnknown;
        out += static_cast<char>((game.discKnown ? kDiscKnown : 0) | (game.namesDisc ? kNamesDisc : 0) |
                                 (picturesKnown ? kPicturesKnown : 0));
        // Through 32 bits, so that a negative disc takes five bytes: widened straight to 64 bits,
        // -1 would take ten.
        if (game.namesDisc) putNumber(out, static_cast<uint32_t>(game.disc));
        if (picturesKnown) {
            putNumber(out, game.pictureList);
            putNumber(out, game.pictureCount);
            for (uint32_t k = 0; k < game.pictureCount; ++k) putNumber(out, memory.pictures[game.picturesAt + k]);
        }
    }
    return out;
}

// All or nothing: other rules, a cut or overlong text of bytes, or a reference outside its list
// gives nullopt, never a partly filled memory.
std::optional<ScanMemory> memoryFromBytes(std::string_view bytes) {
    if (bytes.size() < sizeof kMemoryMagic || std::memcmp(bytes.data(), kMemoryMagic, sizeof kMemoryMagic) != 0) return std::nullopt;
    Reader in(bytes.substr(sizeof kMemoryMagic));
    ScanMemory memory;
    if (in.u32() != kFormat) return std::nullopt;
    memory.rules = in.u32();
    if (memory.rules != kRememberedRules) return std::nullopt;
    memory.epoch = in.text();
    memory.settledDiscs = in.u64();
    // Eight bytes is the least an entry takes: two 32-bit numbers, here the key's length and the
    // picture count, below the path's length and the order.
    memory.pictureLists.resize(in.count(8));
    for (RememberedPictures& list : memory.pictureLists) {
        list.emulatorKey = in.text();
        list.pictures.resize(in.count(8));
        for (auto& [path, order] : list.pictures) {
            path = in.text();
            order = static_cast<int32_t>(in.u32());
        }
    }
    memory.games.resize(in.count(kGameBytes));
    for (RememberedGame& game : memory.games) {
        game.texts = in.u64();
        const uint32_t flags = static_cast<uint32_t>(in.number(1));
        game.discKnown = (flags & kDiscKnown) != 0;
        game.namesDisc = (flags & kNamesDisc) != 0;
        if (game.namesDisc) game.disc = static_cast<int32_t>(static_cast<uint32_t>(in.varying()));
        if ((flags & kPicturesKnown) == 0) continue;
        game.pictureList = static_cast<uint32_t>(in.varying());
        const uint64_t count = in.varying();
        // The list index is checked before it is used, and the bound on count also limits the loop
        // below when the bytes run out.
        if (game.pictureList >= memory.pictureLists.size() ||
            count > memory.pictureLists[game.pictureList].pictures.size()) {
            return std::nullopt;
        }
        game.picturesAt = static_cast<uint32_t>(memory.pictures.size());
        game.pictureCount = static_cast<uint32_t>(count);
        const size_t listSize = memory.pictureLists[game.pictureList].pictures.size();
        for (uint64_t k = 0; k < count; ++k) {
            const uint64_t place = in.varying();
            if (place >= listSize) return std::nullopt;
            memory.pictures.push_back(static_cast<uint32_t>(place));
        }
    }
    // One check at the end is enough, because a failed reader stays failed and yields zeros until
    // then.
    if (!in.ok() || !in.atEnd()) return std::nullopt;
    return memory;
}

// There is one memory for the whole process, so another store would mix its answers with those of
// the library. The reference is to be used under the lock.
ScanMemory& scanMemory(Store& store) QN_REQUIRES(store.mutex) {
    QN_ASSERT(&store == &Store::instance(), "the process's store");
    static ScanMemory memory;
    return memory;
}

const ScanMemory& rememberedByLibrary(Store& store) QN_REQUIRES(store.mutex) {
    ScanMemory& memory = scanMemory(store);
    std::string epoch;
    store.readValue(kMemoryEpochKey, [&](std::string_view bytes) { epoch = bytes; });
    // Without an epoch the library has no usable memory, and what the process holds may belong to
    // a library opened earlier.
    if (epoch.empty()) {
        memory = ScanMemory{};
    } else if (memory.epoch != epoch) {
        std::optional<ScanMemory> kept;
        store.readValue(kMemoryKey, [&](std::string_view bytes) { kept = memoryFromBytes(bytes); });
        // The epoch inside the bytes must match too: if a save wrote the answers but not the
        // epoch, the two differ and the memory starts empty.
        memory = kept && kept->epoch == epoch ? std::move(*kept) : ScanMemory{};
    }
    return memory;
}

bool saveWithLibrary(Store& store, ScanMemory memory) QN_REQUIRES(store.mutex) {
    memory.rules = kRememberedRules;
    // A new id for each save, set before the bytes are made so that both stored values carry it.
    memory.epoch = newGuid();
    // The answers first: a library whose epoch names a memory it does not hold reads none.
    const bool saved = store.writeValue(kMemoryKey, memoryBytes(memory)) && store.writeValue(kMemoryEpochKey, memory.epoch);
    // Kept in the process also when the write failed: its epoch is then not the library's, and the
    // next scan reads the library's own memory again.
    scanMemory(store) = std::move(memory);
    return saved;
}

// Games asked for in the stored order are found at next_ without a map; the first miss builds it.
// With A, B, C, D stored and A, C, D asked, C goes through the map and sets next_ to 3, where D is
// found directly. An unknown hash gives null and leaves next_ alone, so a new game does not lose
// the place. The pointer leads into the memory's list and lasts while that list is unchanged.
const RememberedGame* RememberedGames::find(uint64_t texts) {
    const std::vector<RememberedGame>& games = memory_.games;
    if (next_ < games.size() && games[next_].texts == texts) return &games[next_++];
    if (placeOf_.empty() && !games.empty()) {
        placeOf_.reserve(games.size());
        // emplace keeps the first place for a hash that occurs twice; the later one is reached
        // through next_.
        for (uint32_t place = 0; place < games.size(); ++place) placeOf_.emplace(games[place].texts, place);
    }
    const auto found = placeOf_.find(texts);
    if (found == placeOf_.end()) return nullptr;
    next_ = found->second + 1;
    return &games[found->second];
}

}  // namespace qn::scanner
