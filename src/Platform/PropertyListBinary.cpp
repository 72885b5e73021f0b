// The binary property-list format ("bplist00"): a header, the objects, a table of their offsets and a
// 32-byte trailer that gives the sizes of offsets and references, the number of objects, the top
// object and where the table starts.

#include "Platform/ByteSink.h"
#include "Platform/PropertyListCodec.h"

#include <bit>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace corvane::plist {
namespace {

// The eight characters "bplist00"; the first object can start right after them.
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;

// The caller must have checked that width bytes can be read. Widths 4 and 8 are loaded whole and
// swapped, which suits a little-endian host; the loop serves odd widths such as 3, which the
// trailer may give for offsets and references.
std::uint64_t readBigEndian(const std::uint8_t* p, unsigned width) {
    switch (width) {
        case 1:
            return p[0];
        case 2:
            return (std::uint64_t{p[0]} << 8) | p[1];
        case 4: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return __builtin_bswap32(v);
        }
        case 8: {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            return __builtin_bswap64(v);
        }
        default: {
            std::uint64_t v = 0;
            for (unsigned i = 0; i < width; ++i) v = (v << 8) | p[i];
            return v;
        }
    }
}

// ---- Reading

class BinaryReader {
public:
    // Keeps a pointer to the bytes and a reference to the limits, so both must outlive the reader.
    BinaryReader(std::span<const std::uint8_t> bytes, const PropertyListLimits& limits)
        : data_(bytes.data()), size_(bytes.size()), limits_(limits), textBudget_(textBudget(bytes.size())) {}

    Result<Value> read() {
        if (!readTrailer()) return fail(takeError());
        Value root;
        state_.assign(numObjects_, kUnvisited);
        // The first pass assumes that each container is referenced once, as in a plain tree, and
        // gives up at the first one met again. Only then are the count and a second pass needed.
        if (parse(topObject_, 0, root)) return root;
        if (!sharedContainer_) return fail(takeError());
        // A container is referenced more than once. Count what expanding every reference would
        // produce before producing it, so that a small file cannot make an exponential tree.
        error_.reset();
        if (!checkExpandedSize()) return fail(takeError());
        allowSharing_ = true;
        // The second pass starts from nothing, so the counters, the budget and the states of the
        // abandoned one must not carry over.
        produced_ = 0;
        textBudget_ = textBudget(size_);
        state_.assign(numObjects_, kUnvisited);
        root = Value();
        if (parse(topObject_, 0, root)) return root;
        return fail(takeError());
    }

private:
    enum : std::uint8_t { kUnvisited, kInProgress, kDone };

    const std::uint8_t* data_;
    std::uint64_t size_;
    const PropertyListLimits& limits_;
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    std::uint64_t numObjects_ = 0;
    std::uint64_t topObject_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::vector<std::uint8_t> state_;  // containers only: cycle and sharing detection
    // Expanded sizes already worked out, by object number; 0 means not yet known, since a real
    // size is at least 1.
    std::vector<std::uint64_t> expanded_;
    // Values and keys built so far. An object reached through two references counts twice, because
    // it is also built twice.
    std::uint64_t produced_ = 0;
    std::uint64_t textBudget_;
    bool sharedContainer_ = false;
    bool allowSharing_ = false;
    // The first failure, kept while the calls return; see bad().
    std::optional<std::string> error_;

    Error takeError() { return readError(error_.value_or("damaged binary property list")); }

    bool bad(const char* reason) {
        // Keeps the first reason, which is the closest to the cause, and returns false so that a
        // check can fail in one statement.
        if (!error_) error_ = reason;
        return false;
    }

    /// True when `count` bytes from `pos` lie inside the object area.
    bool have(std::uint64_t pos, std::uint64_t count) const {
        // Compared by subtraction, since pos + count could wrap around for a huge count taken from
        // the file.
        return pos <= tableOffset_ && count <= tableOffset_ - pos;
    }

    // Checks the trailer in an order in which each test makes the next one safe to compute, so the
    // other methods can rely on its fields.
    bool readTrailer() {
        // The header, at least one byte of objects and the trailer must fit, or the trailer's
        // address would lie before the data.
        if (size_ < kHeaderSize + 1 + kTrailerSize) return bad("the binary property list is truncated");
        if (std::memcmp(data_, "bplist00", kHeaderSize) != 0) return bad("unknown binary property list version");
        const std::uint8_t* t = data_ + size_ - kTrailerSize;
        offsetSize_ = t[6];
        refSize_ = t[7];
        numObjects_ = readBigEndian(t + 8, 8);
        topObject_ = readBigEndian(t + 16, 8);
        tableOffset_ = readBigEndian(t + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return bad("bad trailer sizes");
        // Object numbers start at 0, so the top object must be below the count.
        if (numObjects_ < 1 || topObject_ >= numObjects_) return bad("bad object count or top object");
        if (tableOffset_ < kHeaderSize + 1 || tableOffset_ > size_ - kTrailerSize) return bad("bad offset table");
        // The division avoids the overflow that multiplying the count by the offset size could
        // cause. It also bounds the number of objects by the size of the file, and with it the
        // tables allocated per object.
        if (numObjects_ > (size_ - kTrailerSize - tableOffset_) / offsetSize_) return bad("truncated offset table");
        return true;
    }

    bool objectOffset(std::uint64_t index, std::uint64_t& offset) {
        if (index >= numObjects_) return bad("object reference out of range");
        // The trailer check has made sure that entries below numObjects_ lie within the file.
        offset = readBigEndian(data_ + tableOffset_ + index * offsetSize_, offsetSize_);
        // On success the offset points into the object area, so callers may read the marker byte
        // there without another test.
        if (offset < kHeaderSize || offset >= tableOffset_) return bad("object offset out of range");
        return true;
    }

    /// The length of an object: in its marker, or (marker 0xF) in an integer object after it.
    bool readCount(unsigned info, std::uint64_t& pos, std::uint64_t& count) {
        // Lengths up to 14 sit in the marker. The bytes 5F 10 14 show the other case: 5F is a text
        // with its length apart, 10 a one-byte integer, 14 the length 20. Then pos moves on by
        // two, to the first character.
        if (info != 0xF) {
            count = info;
            return true;
        }
        if (!have(pos, 1)) return bad("truncated length");
        const std::uint8_t marker = data_[pos];
        // Only integers of 1, 2, 4 or 8 bytes are taken as lengths.
        if ((marker >> 4) != 0x1 || (marker & 0xF) > 3) return bad("bad length");
        const unsigned width = 1u << (marker & 0xF);
        if (!have(pos + 1, width)) return bad("truncated length");
        count = readBigEndian(data_ + pos + 1, width);
        pos += 1 + width;
        return true;
    }

    /// Takes `count` bytes of texts or data from the budget.
    bool spend(std::uint64_t count) {
        // The object limit alone would not bound memory: one long text with many references is
        // copied for each of them. Comparing first keeps the unsigned budget from wrapping below
        // zero.
        if (count > textBudget_) return bad("too much text and data through repeated references");
        textBudget_ -= count;
        return true;
    }

    // Called for a container after its length is checked and before its children are read. The
    // state stays at kInProgress until the last child is done, so meeting it again in that time
    // means that the container holds itself.
    bool enter(std::uint64_t index, std::size_t depth) {
        if (depth >= limits_.maxDepth) return bad("nested too deeply");
        std::uint8_t& state = state_[index];
        if (state == kInProgress) return bad("reference cycle");
        // Reached a second time but not inside itself, so it is shared and not cyclic. read()
        // tells this apart from damage by the flag.
        if (state == kDone && !allowSharing_) {
            sharedContainer_ = true;
            return bad("shared container");
        }
        state = kInProgress;
        return true;
    }

    // Builds the object with this number into out, calling itself for the elements of containers.
    // A false result leaves out partly filled and ends the whole pass.
    bool parse(std::uint64_t index, std::size_t depth, Value& out) {
        if (++produced_ > limits_.maxObjects) return bad("too many objects");
        std::uint64_t offset = 0;
        if (!objectOffset(index, offset)) return false;
        const std::uint8_t marker = data_[offset];
        const unsigned info = marker & 0x0F;
        std::uint64_t pos = offset + 1;
        // The upper four bits of the marker give the type, the lower four a size or a variant of
        // it.
        switch (marker >> 4) {
            case 0x0:
                // Only false (08) and true (09) are accepted here; the null object 00 is refused.
                if (info == 0x8 || info == 0x9) {
                    out = Value(info == 0x9);
                    return true;
                }
                return bad("unsupported simple object");
            case 0x1:
                return readInteger(info, pos, out);
            case 0x2:
                if (info == 2 && have(pos, 4)) {
                    const auto bits = static_cast<std::uint32_t>(readBigEndian(data_ + pos, 4));
                    // Each float has an exact double, so widening loses nothing.
                    out = Value(static_cast<double>(std::bit_cast<float>(bits)));
                    return true;
                }
                if (info == 3 && have(pos, 8)) {
                    out = Value(std::bit_cast<double>(readBigEndian(data_ + pos, 8)));
                    return true;
                }
                return bad("bad real");
            case 0x3:
                if (info != 3 || !have(pos, 8)) return bad("bad date");
                out = Value(Date{std::bit_cast<double>(readBigEndian(data_ + pos, 8))});
                return true;
            case 0x4: {
                std::uint64_t count = 0;
                if (!readCount(info, pos, count)) return false;
                // The bytes are known to exist and are paid for before they are copied, so a false
                // length cannot cause a large allocation.
                if (!have(pos, count)) return bad("truncated data");
                if (!spend(count)) return false;
                out = Value(Bytes(data_ + pos, data_ + pos + count));
                return true;
            }
            case 0x5:
            case 0x6: {
                std::string text;
                if (!readText(marker, info, pos, text)) return false;
                out = Value(std::move(text));
                return true;
            }
            case 0x8: {
                // Unlike for integers, the low bits hold the number of bytes less one, so 82 is
                // followed by three bytes.
                if (info > 7 || !have(pos, info + 1)) return bad("bad reference");
                out = makeUid(readBigEndian(data_ + pos, info + 1));
                return true;
            }
            case 0xA:
                return readArray(index, info, pos, depth, out);
            case 0xD:
                return readDictionary(index, info, pos, depth, out);
            default:
                return bad("unsupported object type");
        }
    }

    bool readInteger(unsigned info, std::uint64_t pos, Value& out) {
        if (info > 4) return bad("bad integer size");
        const unsigned width = 1u << info;
        if (!have(pos, width)) return bad("truncated integer");
        // Integers of 1, 2 and 4 bytes are unsigned, and only from 8 bytes on is there a sign: 10
        // FF is 255, while 13 with eight bytes FF is -1.
        if (width <= 4) {
            out = Value(readBigEndian(data_ + pos, width));
        } else if (width == 8) {
            out = Value(static_cast<std::int64_t>(readBigEndian(data_ + pos, 8)));
        } else {
            // 128-bit two's complement, as the format holds unsigned values above the signed range.
            const std::uint64_t high = readBigEndian(data_ + pos, 8);
            const std::uint64_t low = readBigEndian(data_ + pos + 8, 8);
            // A zero upper half leaves the full unsigned 64-bit range for the lower one.
            if (high == 0) {
                out = Value(low);
            } else if (high == ~std::uint64_t{0} && (low >> 63) != 0) {
                out = Value(static_cast<std::int64_t>(low));
            } else {
                return bad("integer out of range");
            }
        }
        return true;
    }

    bool readText(std::uint8_t marker, unsigned info, std::uint64_t pos, std::string& text) {
        std::uint64_t count = 0;
        if (!readCount(info, pos, count)) return false;
        if ((marker >> 4) == 0x5) {
            if (!have(pos, count)) return bad("truncated text");
            if (!spend(count)) return false;
            const char* p = reinterpret_cast<const char*>(data_ + pos);
            // Bytes from 0x80 on are tolerated in this type and read as Latin-1, so the result is
            // valid UTF-8 in either case.
            if (isAscii(std::string_view(p, count))) {
                text.assign(p, count);
            } else {
                text.clear();
                appendUtf8FromLatin1(text, data_ + pos, count);
            }
            return true;
        }
        // Here the count is in UTF-16 units of two bytes. Without the division, a count of 2^63
        // would double to 0 and pass the second test.
        if (count > tableOffset_ / 2 || !have(pos, count * 2)) return bad("truncated text");
        if (!spend(count * 2)) return false;
        text.clear();
        appendUtf8FromUtf16BigEndian(text, data_ + pos, count);
        return true;
    }

    bool readArray(std::uint64_t index, unsigned info, std::uint64_t pos, std::size_t depth, Value& out) {
        std::uint64_t count = 0;
        if (!readCount(info, pos, count)) return false;
        // As for texts, the division comes first to keep the product from overflowing. After it,
        // count is bounded by the size of the file and fit for reserve.
        if (count > tableOffset_ / refSize_ || !have(pos, count * refSize_)) return bad("truncated array");
        if (!enter(index, depth)) return false;
        out = Value(Array{});
        Array& items = *out.array();
        items.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t ref = readBigEndian(data_ + pos + i * refSize_, refSize_);
            // The element is parsed in place. The reservation above means that the array does not
            // move while the reference to its new element is in use.
            if (!parse(ref, depth + 1, items.emplace_back())) return false;
        }
        // Set only after all children, which is what lets enter() tell a cycle from sharing.
        state_[index] = kDone;
        return true;
    }

    bool readDictionary(std::uint64_t index, unsigned info, std::uint64_t pos, std::size_t depth, Value& out) {
        std::uint64_t count = 0;
        if (!readCount(info, pos, count)) return false;
        if (count > tableOffset_ / (2 * refSize_) || !have(pos, count * 2 * refSize_)) {
            return bad("truncated dictionary");
        }
        if (!enter(index, depth)) return false;
        out = Value(Dictionary{});
        Dictionary& entries = *out.dictionary();
        const std::uint8_t* keys = data_ + pos;
        // All key references come first, then all value references in the same order, so pair i is
        // found at the same index in both halves.
        const std::uint8_t* values = keys + count * refSize_;
        std::string key;
        for (std::uint64_t i = 0; i < count; ++i) {
            // Refills key whatever state the move below left it in.
            if (!readKey(readBigEndian(keys + i * refSize_, refSize_), key)) return false;
            Value* slot;
            // Files written with sorted keys take this branch each time and append at the end
            // without a search. An equal key is not smaller and goes to the other branch.
            if (entries.empty() || entries.rbegin()->first < key) {
                slot = &entries.emplace_hint(entries.end(), std::move(key), Value())->second;
            } else {
                slot = &entries[key];  // out of order, or repeated: the last one wins
                *slot = Value();
            }
            if (!parse(readBigEndian(values + i * refSize_, refSize_), depth + 1, *slot)) return false;
        }
        state_[index] = kDone;
        return true;
    }

    // Keys are read without parse(), as they must be texts and are wanted as plain strings. They
    // count towards the object limit and the text budget like other objects.
    bool readKey(std::uint64_t index, std::string& key) {
        if (++produced_ > limits_.maxObjects) return bad("too many objects");
        std::uint64_t offset = 0;
        if (!objectOffset(index, offset)) return false;
        const std::uint8_t marker = data_[offset];
        if ((marker >> 4) != 0x5 && (marker >> 4) != 0x6) return bad("dictionary key is not a text");
        return readText(marker, marker & 0x0F, offset + 1, key);
    }

    // ---- The expanded size of every reference, for lists that share containers.

    bool checkExpandedSize() {
        // Starts with fresh states, because the abandoned first pass left some containers in
        // progress.
        expanded_.assign(numObjects_, 0);
        state_.assign(numObjects_, kUnvisited);
        std::uint64_t total = 0;
        if (!expandedSize(topObject_, 0, total)) return false;
        if (total > limits_.maxObjects) return bad("too many objects through shared references");
        return true;
    }

    // Sets total to the number of objects that this one becomes when each reference is built
    // separately. An empty array is 1, an array with two references to it 3, one with two
    // references to that 7. Forty such levels would give about 2^40 objects, yet each container is
    // counted once here, and the stored size serves its other references.
    bool expandedSize(std::uint64_t index, std::size_t depth, std::uint64_t& total) {
        std::uint64_t offset = 0;
        if (!objectOffset(index, offset)) return false;
        const std::uint8_t marker = data_[offset];
        const unsigned type = marker >> 4;
        if (type != 0xA && type != 0xD) {
            total = 1;
            return true;
        }
        // The depth is not tested for a known container met again at a deeper level; enter() does
        // that during the second pass.
        if (expanded_[index] != 0) {
            total = expanded_[index];
            return true;
        }
        if (depth >= limits_.maxDepth) return bad("nested too deeply");
        if (state_[index] == kInProgress) return bad("reference cycle");
        state_[index] = kInProgress;
        std::uint64_t pos = offset + 1;
        std::uint64_t count = 0;
        if (!readCount(marker & 0x0F, pos, count)) return false;
        const std::uint64_t refs = type == 0xD ? 2 : 1;
        if (count > tableOffset_ / (refs * refSize_) || !have(pos, count * refs * refSize_)) {
            return bad("truncated container");
        }
        // One above the limit is enough to show that the limit is passed, so sums stop there and
        // cannot overflow.
        const std::uint64_t ceiling = limits_.maxObjects + 1;
        // The container itself and, for a dictionary, its keys, which are texts and count one
        // each. The loop then needs to follow the values only.
        std::uint64_t sum = 1 + (type == 0xD ? count : 0);
        const std::uint8_t* children = data_ + pos + (type == 0xD ? count * refSize_ : 0);
        for (std::uint64_t i = 0; i < count && sum < ceiling; ++i) {
            std::uint64_t child = 0;
            if (!expandedSize(readBigEndian(children + i * refSize_, refSize_), depth + 1, child)) return false;
            // With a ceiling of 11 and a sum of 8, a child of 3 or more ends the count at 11. The
            // loop condition keeps the subtraction above zero.
            sum = child >= ceiling - sum ? ceiling : sum + child;
        }
        state_[index] = kDone;
        expanded_[index] = sum;
        total = sum;
        return true;
    }
};

// ---- Writing

unsigned widthFor(std::uint64_t n) {
    // Only powers of two are returned, since an integer's marker stores the width as an exponent.
    if (n <= 0xFF) return 1;
    if (n <= 0xFFFF) return 2;
    if (n <= 0xFFFFFFFFULL) return 4;
    return 8;
}

class BinaryWriter {
public:
    // Works in two steps: add() walks the tree and gives each distinct object a number, then
    // emit() writes the objects in that order. The options are held by reference.
    explicit BinaryWriter(const WriteOptions& options) : options_(options) {}

    Result<Bytes> write(const Value& root) {
        objects_.reserve(256);
        // The root is added first and so gets number 0, on which the trailer relies.
        if (add(root, 0) == kInvalid) return fail(writeError(error_.value_or("unwritable value")));
        return emit();
    }

private:
    // Marks a failed add, and in booleans_ a value without a number yet. push() stops before a
    // real number could reach it.
    static constexpr std::uint32_t kInvalid = std::numeric_limits<std::uint32_t>::max();

    enum class Type : std::uint8_t { Value, Key, Array, Dictionary, Uid };
    struct Object {
        Type type;
        const void* item;         // the Value, or the key's std::string
        std::uint64_t first;      // containers: first of their references in refs_; UIDs: the number
        std::uint64_t count = 0;  // containers: number of elements (dictionaries: of pairs)
    };

    const WriteOptions& options_;
    std::vector<Object> objects_;
    // The references of all containers in one list, each container owning one unbroken stretch of
    // it.
    std::vector<std::uint32_t> refs_;
    // The keys of this map and the next are views into the tree being written, which must stay
    // unchanged until emit() has finished.
    std::unordered_map<std::string_view, std::uint32_t> texts_;
    std::unordered_map<std::string_view, std::uint32_t> datas_;
    // One map for each kind of number, so that the integer 5 and the real 5.0 remain separate
    // objects.
    std::unordered_map<std::int64_t, std::uint32_t> integers_;
    std::unordered_map<std::uint64_t, std::uint32_t> unsigneds_;
    std::unordered_map<std::uint64_t, std::uint32_t> reals_;
    std::unordered_map<std::uint64_t, std::uint32_t> dates_;
    std::unordered_map<std::uint64_t, std::uint32_t> uids_;
    std::uint32_t booleans_[2] = {kInvalid, kInvalid};
    std::optional<std::string> error_;
    Bytes scratch_;

    std::uint32_t bad(std::string reason) {
        // Later failures do not replace the first reason.
        if (!error_) error_ = std::move(reason);
        return kInvalid;
    }

    std::uint32_t push(Type type, const void* item, std::uint64_t first = 0, std::uint64_t count = 0) {
        if (objects_.size() >= kInvalid - 1) return bad("too many objects");
        objects_.push_back({type, item, first, count});
        return static_cast<std::uint32_t>(objects_.size() - 1);
    }

    template <class Map, class Key>
    std::uint32_t unique(Map& map, const Key& key, Type type, const void* item) {
        // The 0 only holds the place until push() gives the number. If push() fails it stays
        // behind, but then the whole write ends.
        auto [at, inserted] = map.try_emplace(key, 0);
        if (inserted) {
            const std::uint32_t id = push(type, item);
            if (id == kInvalid) return kInvalid;
            at->second = id;
        }
        return at->second;
    }

    std::uint32_t addText(const std::string& text, Type type) {
        if (!isValidUtf8(text)) return bad("a text is not valid UTF-8");
        return unique(texts_, std::string_view(text), type, &text);
    }

    std::uint32_t add(const Value& v, std::size_t depth) {
        switch (v.kind()) {
            case Value::Kind::Boolean: {
                std::uint32_t& id = booleans_[v.boolValue() ? 1 : 0];
                // The first true and the first false are written, and later ones refer to them.
                if (id == kInvalid) id = push(Type::Value, &v);
                return id;
            }
            case Value::Kind::Integer:
                return unique(integers_, v.int64Value(), Type::Value, &v);
            case Value::Kind::UnsignedInteger:
                return unique(unsigneds_, v.uint64Value(), Type::Value, &v);
            case Value::Kind::Real:
                // Compared by bits and not by value: 0.0 and -0.0 stay apart, and a NaN, unequal
                // even to itself, is still found again.
                return unique(reals_, std::bit_cast<std::uint64_t>(v.doubleValue()), Type::Value, &v);
            case Value::Kind::Date:
                return unique(dates_, std::bit_cast<std::uint64_t>(v.date()->secondsSinceReference), Type::Value, &v);
            case Value::Kind::String:
                return addText(*v.string(), Type::Value);
            case Value::Kind::Data: {
                const Bytes& b = *v.data();
                return unique(datas_, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), Type::Value,
                              &v);
            }
            case Value::Kind::Array:
                return addArray(v, depth);
            case Value::Kind::Dictionary:
                if (options_.uids) {
                    // Must come before the ordinary case, since a UID is a dictionary in memory.
                    // Without the option it is written as that dictionary.
                    if (auto uid = uidOf(v)) {
                        auto [at, inserted] = uids_.try_emplace(*uid, 0);
                        if (inserted) {
                            // A UID has no references, so the field first carries its number
                            // instead.
                            at->second = push(Type::Uid, &v, *uid);
                            if (at->second == kInvalid) return kInvalid;
                        }
                        return at->second;
                    }
                }
                return addDictionary(v, depth);
            default:
                return bad(std::string("a ") + std::string(kindName(v.kind())) + " has no property-list form");
        }
    }

    std::uint32_t addArray(const Value& v, std::size_t depth) {
        if (depth >= options_.maxDepth) return bad("nested too deeply");
        const Array& items = *v.array();
        // The stretch in refs_ is reserved before the children are added, because they append
        // stretches of their own. For [[1], 2] the outer array is object 0 with places 0 and 1,
        // the inner one object 1 with place 2; the numbers 1 and 2 become objects 2 and 3, and
        // refs_ ends as 1, 3, 2.
        const std::uint64_t first = refs_.size();
        const std::uint32_t id = push(Type::Array, &v, first, items.size());
        if (id == kInvalid) return kInvalid;
        refs_.resize(first + items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::uint32_t child = add(items[i], depth + 1);
            if (child == kInvalid) return kInvalid;
            // Written by index, as refs_ may have moved in memory while the child was added.
            refs_[first + i] = child;
        }
        return id;
    }

    std::uint32_t addDictionary(const Value& v, std::size_t depth) {
        if (depth >= options_.maxDepth) return bad("nested too deeply");
        const Dictionary& entries = *v.dictionary();
        const std::uint64_t first = refs_.size();
        const std::size_t count = entries.size();
        const std::uint32_t id = push(Type::Dictionary, &v, first, count);
        if (id == kInvalid) return kInvalid;
        refs_.resize(first + 2 * count);
        std::size_t i = 0;
        for (const auto& [key, value] : entries) {
            const std::uint32_t k = addText(key, Type::Key);
            if (k == kInvalid) return kInvalid;
            // The keys fill the first half of the stretch and the values the second, as the format
            // wants them, so emitting can copy the stretch straight through.
            refs_[first + i] = k;
            const std::uint32_t child = add(value, depth + 1);
            if (child == kInvalid) return kInvalid;
            refs_[first + count + i] = child;
            ++i;
        }
        return id;
    }

    // ---- Emitting, in the order of the objects' numbers.

    static void putMarker(ByteSink& out, std::uint8_t type, std::uint64_t count) {
        // A count of 15 cannot stand in the marker, where it announces a separate length. A text
        // of 300 characters starts with 5F 11 01 2C: 11 is an integer of 2^1 bytes and 012C is
        // 300.
        if (count < 15) {
            out.put(static_cast<std::uint8_t>(type | count));
            return;
        }
        out.put(static_cast<std::uint8_t>(type | 0x0F));
        const unsigned width = widthFor(count);
        out.put(static_cast<std::uint8_t>(0x10 | std::countr_zero(width)));
        out.putBigEndian(count, width);
    }

    bool putText(ByteSink& out, const std::string& text) {
        if (isAscii(text)) {
            putMarker(out, 0x50, text.size());
            out.put(text);
            return true;
        }
        // The marker comes before the text but needs the number of units, so the text is converted
        // into a buffer first. The buffer is a member so that its memory is used again.
        scratch_.clear();
        std::size_t units = 0;
        if (!appendUtf16BigEndian(scratch_, text, units)) return false;
        putMarker(out, 0x60, units);
        out.put(scratch_.data(), scratch_.size());
        return true;
    }

    static void putInteger(ByteSink& out, std::int64_t n) {
        // Negative numbers take all eight bytes, because shorter integers are read as unsigned.
        // The number 200 fits one byte and is written as 10 C8.
        if (n < 0) {
            out.put(0x13);
            out.putBigEndian(static_cast<std::uint64_t>(n), 8);
            return;
        }
        const unsigned width = widthFor(static_cast<std::uint64_t>(n));
        out.put(static_cast<std::uint8_t>(0x10 | std::countr_zero(width)));
        out.putBigEndian(static_cast<std::uint64_t>(n), width);
    }

    void putRefs(ByteSink& out, std::uint64_t first, std::uint64_t count, unsigned refSize) const {
        // The bytes are filled in directly and counted as written only by the commit, which must
        // name the same size.
        std::uint8_t* p = out.room(count * refSize);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t ref = refs_[first + i];
            for (unsigned b = 0; b < refSize; ++b) *p++ = static_cast<std::uint8_t>(ref >> (8 * (refSize - 1 - b)));
        }
        out.commit(count * refSize);
    }

    bool putObject(ByteSink& out, const Object& object, unsigned refSize) {
        switch (object.type) {
            case Type::Key:
                return putText(out, *static_cast<const std::string*>(object.item));
            case Type::Uid: {
                const unsigned width = widthFor(object.first);
                // The marker holds the width less one, as the reader expects: a two-byte UID
                // starts with 81.
                out.put(static_cast<std::uint8_t>(0x80 | (width - 1)));
                out.putBigEndian(object.first, width);
                return true;
            }
            case Type::Array:
                putMarker(out, 0xA0, object.count);
                putRefs(out, object.first, object.count, refSize);
                return true;
            case Type::Dictionary:
                putMarker(out, 0xD0, object.count);
                // Two references for each pair, while the marker counts pairs.
                putRefs(out, object.first, 2 * object.count, refSize);
                return true;
            case Type::Value:
                break;
        }
        const Value& v = *static_cast<const Value*>(object.item);
        switch (v.kind()) {
            case Value::Kind::Boolean:
                out.put(v.boolValue() ? 0x09 : 0x08);
                return true;
            case Value::Kind::Integer:
                putInteger(out, v.int64Value());
                return true;
            case Value::Kind::UnsignedInteger:
                // Sixteen bytes with a zero upper half, since an eight-byte integer above the
                // signed range would be read back as negative.
                out.put(0x14);
                out.putBigEndian(0, 8);
                out.putBigEndian(v.uint64Value(), 8);
                return true;
            case Value::Kind::Real:
                out.put(0x23);
                out.putBigEndian(std::bit_cast<std::uint64_t>(v.doubleValue()), 8);
                return true;
            case Value::Kind::Date:
                out.put(0x33);
                out.putBigEndian(std::bit_cast<std::uint64_t>(v.date()->secondsSinceReference), 8);
                return true;
            case Value::Kind::String:
                return putText(out, *v.string());
            case Value::Kind::Data:
                putMarker(out, 0x40, v.data()->size());
                out.put(v.data()->data(), v.data()->size());
                return true;
            default:
                return false;
        }
    }

    Result<Bytes> emit() {
        // The largest object number sets the width of all references: 256 objects still need one
        // byte, 257 need two. The list holds at least the root here.
        const unsigned refSize = widthFor(objects_.size() - 1);
        ByteSink out(objects_.size() * 12 + refs_.size() * refSize + 64);
        out.put("bplist00");
        std::vector<std::uint64_t> offsets(objects_.size());
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            // An object starts where the output ends at that moment, so the offset is noted before
            // the object is written.
            offsets[i] = out.size();
            if (!putObject(out, objects_[i], refSize)) return fail(writeError("a text is not valid UTF-8"));
        }
        const std::uint64_t tableOffset = out.size();
        // Offsets only grow, so the last one decides the width for the whole table.
        const unsigned offsetSize = widthFor(offsets.empty() ? 0 : offsets.back());
        std::uint8_t* p = out.room(offsets.size() * offsetSize);
        for (const std::uint64_t offset : offsets) {
            for (unsigned b = 0; b < offsetSize; ++b)
                *p++ = static_cast<std::uint8_t>(offset >> (8 * (offsetSize - 1 - b)));
        }
        out.commit(offsets.size() * offsetSize);
        // Bytes left at zero have a meaning too: those of the top object, 16 to 23, stay 0 because
        // the root is object 0.
        std::uint8_t trailer[kTrailerSize] = {};
        trailer[6] = static_cast<std::uint8_t>(offsetSize);
        trailer[7] = static_cast<std::uint8_t>(refSize);
        for (int b = 0; b < 8; ++b) {
            // Stored with the highest byte first, as readTrailer() reads them.
            trailer[8 + b] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(objects_.size()) >> (56 - 8 * b));
            trailer[24 + b] = static_cast<std::uint8_t>(tableOffset >> (56 - 8 * b));
        }
        out.put(trailer, sizeof trailer);
        return out.finish();
    }
};

}  // namespace

Result<Value> readBinary(std::span<const std::uint8_t> bytes, const PropertyListLimits& limits) {
    // The reader is made for this one call, as its counters and states belong to a single list.
    return BinaryReader(bytes, limits).read();
}

Result<Bytes> writeBinary(const Value& value, const WriteOptions& options) {
    return BinaryWriter(options).write(value);
}

}  // namespace corvane::plist
