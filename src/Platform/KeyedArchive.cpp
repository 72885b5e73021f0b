// Keyed archives in the published format: a property list {"$archiver": "NSKeyedArchiver",
// "$version": 100000, "$top": {"root": UID}, "$objects": [...]} whose objects refer to one another by
// UID. "$objects"[0] is "$null", the reference for nil. Texts, numbers and data are plain values in
// "$objects"; other objects are dictionaries whose "$class" refers to {"$classname", "$classes"}.

#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include "Platform/PropertyListCodec.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <unordered_map>

namespace corvane {
namespace {

constexpr std::int64_t kCoderReadCorruptError = 4864;
constexpr std::int64_t kCoderInvalidValueError = 4866;
constexpr std::int64_t kArchiveVersion = 100000;

constexpr std::string_view kUnderlyingErrorKey = "NSUnderlyingError";

Error readCorrupt(std::string_view reason) {
    return Error::withDescription(
        std::string(kCocoaErrorDomain), kCoderReadCorruptError,
        "The data couldn’t be read because it isn’t in the correct format: " + std::string(reason));
}

Error invalidValue(std::string_view reason) {
    return Error::withDescription(std::string(kCocoaErrorDomain), kCoderInvalidValueError,
                                  "The value couldn’t be archived: " + std::string(reason));
}

// ---- The platform's own classes

enum class Builtin : std::uint8_t { Array, Dictionary, Set, Date, Url, Null, IndexSet, String, Data, Error };

struct BuiltinClass {
    std::string_view name;
    Builtin kind;
    std::array<std::string_view, 3> chain;  // the class and its superclasses, empty-padded
};

// The order counts: builtin() takes the first row of a kind as the class to write, so an immutable
// class stands above its mutable one. Reading goes by name and accepts either; both give the same
// kind of Value.
constexpr BuiltinClass kBuiltins[] = {
    {"NSArray", Builtin::Array, {"NSArray", "NSObject", ""}},
    {"NSMutableArray", Builtin::Array, {"NSMutableArray", "NSArray", "NSObject"}},
    {"NSDictionary", Builtin::Dictionary, {"NSDictionary", "NSObject", ""}},
    {"NSMutableDictionary", Builtin::Dictionary, {"NSMutableDictionary", "NSDictionary", "NSObject"}},
    {"NSSet", Builtin::Set, {"NSSet", "NSObject", ""}},
    {"NSMutableSet", Builtin::Set, {"NSMutableSet", "NSSet", "NSObject"}},
    {"NSDate", Builtin::Date, {"NSDate", "NSObject", ""}},
    {"NSURL", Builtin::Url, {"NSURL", "NSObject", ""}},
    {"NSNull", Builtin::Null, {"NSNull", "NSObject", ""}},
    {"NSIndexSet", Builtin::IndexSet, {"NSIndexSet", "NSObject", ""}},
    {"NSMutableIndexSet", Builtin::IndexSet, {"NSMutableIndexSet", "NSIndexSet", "NSObject"}},
    {"NSString", Builtin::String, {"NSString", "NSObject", ""}},
    {"NSMutableString", Builtin::String, {"NSMutableString", "NSString", "NSObject"}},
    {"NSData", Builtin::Data, {"NSData", "NSObject", ""}},
    {"NSMutableData", Builtin::Data, {"NSMutableData", "NSData", "NSObject"}},
    {"NSError", Builtin::Error, {"NSError", "NSObject", ""}},
};

const BuiltinClass* builtinNamed(std::string_view name) {
    for (const auto& b : kBuiltins) {
        if (b.name == name) return &b;
    }
    return nullptr;
}

const BuiltinClass& builtin(Builtin kind) {
    for (const auto& b : kBuiltins) {
        if (b.kind == kind) return b;  // the first of each kind is the immutable class
    }
    // Not reached while each kind of the enum has a row in the table.
    return kBuiltins[0];
}

/// Texts, numbers, data, dates, arrays and dictionaries: always allowed below an allowed object.
bool isPropertyListKind(Builtin kind) {
    return kind == Builtin::Array || kind == Builtin::Dictionary || kind == Builtin::Date || kind == Builtin::String ||
           kind == Builtin::Data;
}

// ---- The registry

struct RegisteredClass {
    ClassRegistry::Factory factory;
    // The class itself comes first, then the superclasses in the order given to registerClass.
    // addObject counts on that when it skips the first entry.
    std::vector<std::string> chain;
};

// An entry is not changed once it is in the map. Registering a name again puts a new entry in its
// place, and a decode that already holds the old one goes on with it through its shared pointer.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const RegisteredClass>, std::less<>> classes;
};

Registry& registry() {
    static Registry* instance = new Registry;  // never destroyed: threads may still decode at exit
    return *instance;
}

// The lock covers only the lookup and the copy of the pointer. Factories run later without it, so
// a factory may itself look up or register classes; the mutex is not recursive and would deadlock
// otherwise.
std::shared_ptr<const RegisteredClass> registered(std::string_view name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto at = r.classes.find(name);
    return at == r.classes.end() ? nullptr : at->second;
}

/// Field keys that begin with "$" are escaped with another, so they cannot clash with "$class".
std::string escapedKey(std::string_view key) {
    // "$class" becomes "$$class" and "name" stays as it is. encodeField and field() both go
    // through here, so callers use the same unescaped key for writing and reading.
    std::string out;
    if (!key.empty() && key.front() == '$') out += '$';
    out += key;
    return out;
}

// ---- Index sets: "NSRangeCount", and "NSLocation"/"NSLength" for one range or "NSRangeData"
// (each range's location and length as 7-bit groups, low group first) for more.

void appendVarint(Bytes& out, std::uint64_t n) {
    // The high bit says that more groups follow: 300 is written as AC 02 (hex), the low seven bits
    // 0x2C with the high bit set, then 2. The loop body runs before the test, so 0 still gives one
    // byte.
    do {
        std::uint8_t byte = n & 0x7F;
        n >>= 7;
        if (n != 0) byte |= 0x80;
        out.push_back(byte);
    } while (n != 0);
}

// Reverses appendVarint and leaves `pos` behind the last byte read: AC 02 gives 0x2C + (2 << 7) =
// 300. False when the data ends inside a number, or when ten groups in a row all announce another.
bool readVarint(const Bytes& in, std::size_t& pos, std::uint64_t& n) {
    n = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
        if (pos >= in.size()) return false;
        const std::uint8_t byte = in[pos++];
        n |= std::uint64_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

/// `relative` resolved against `base`, in the simple cases that archived URLs have.
std::string resolveUrl(const std::string& base, const std::string& relative) {
    // A colon counts as the end of a scheme only when no slash comes before it, so "a/b:c" stays
    // relative. Without any slash, find returns npos, which is larger than every position.
    const auto colon = relative.find(':');
    if (colon != std::string::npos && relative.find('/') > colon) return relative;  // has a scheme
    if (relative.empty()) return base;
    if (relative.front() == '/') {
        const auto scheme = base.find("://");
        const auto pathStart = scheme == std::string::npos ? 0 : base.find('/', scheme + 3);
        return (pathStart == std::string::npos ? base : base.substr(0, pathStart)) + relative;
    }
    const auto slash = base.rfind('/');
    return (slash == std::string::npos ? std::string() : base.substr(0, slash + 1)) + relative;
}

}  // namespace

// ---- Archiving

class KeyedArchiver::Impl {
public:
    // "$null" has to be the first entry, as UID 0 means nil. Later entries therefore never get UID
    // 0, which leaves 0 free to mean "none yet" in null_ and "failed" in bad().
    explicit Impl(const Options& options) : options_(options), archiver_(*this, options) {
        objects_.emplace_back("$null");
    }

    // The first failure. Once it is set, add, addError and the field encoders do nothing more and
    // finish() returns it, so the steps in between need no checks of their own; the UID 0 they
    // pass on meanwhile is never written.
    std::optional<Error> error;

    /// The reference of `value` in "$objects", after adding it (and what it holds) when needed.
    std::uint64_t add(const Value& value) {
        if (error) return 0;
        // depth_ counts the nested calls of add and addError, also those that pass through an
        // object's encode(): a text in an array in an object is at depth 3. The limit ends the
        // recursion before the stack does.
        if (depth_ >= kMaxDepth) return bad(invalidValue("nested too deeply"));
        ++depth_;
        const std::uint64_t uid = addValue(value);
        --depth_;
        return uid;
    }

    std::uint64_t addError(const Error& e) {
        if (error) return 0;
        if (depth_ >= kMaxDepth) return bad(invalidValue("nested too deeply"));
        ++depth_;
        // The slot is taken before the children are added and filled by index afterwards. objects_
        // may reallocate while the children are appended, so a reference into it must not be kept
        // across those calls.
        const std::uint64_t uid = reserve();
        Dictionary fields = classed(Builtin::Error);
        fields.emplace("NSCode", Value(e.code()));
        fields.emplace("NSDomain", uidFor(text(e.domain())));
        // Without user info and underlying error the field is left out altogether;
        // decodeErrorFields reads its absence as an empty user info.
        if (!e.userInfo().empty() || e.underlying()) {
            const std::uint64_t info = reserve();
            Dictionary infoFields = classed(Builtin::Dictionary);
            Array keys, values;
            for (const auto& [key, item] : e.userInfo()) {
                // The underlying error is written once, below, as an NSError object. An entry of
                // the same name in the user info would give the key twice.
                if (key == kUnderlyingErrorKey && e.underlying()) continue;
                keys.push_back(uidFor(text(key)));
                values.push_back(uidFor(add(item)));
            }
            if (e.underlying()) {
                keys.push_back(uidFor(text(std::string(kUnderlyingErrorKey))));
                // Recurses along the chain of underlying errors, each step counted in depth_.
                values.push_back(uidFor(addError(*e.underlying())));
            }
            infoFields.emplace("NS.keys", Value(std::move(keys)));
            infoFields.emplace("NS.objects", Value(std::move(values)));
            objects_[info] = Value(std::move(infoFields));
            fields.emplace("NSUserInfo", uidFor(info));
        }
        objects_[uid] = Value(std::move(fields));
        --depth_;
        return uid;
    }

    /// A field of the coded object being encoded: numbers inline, as the published format keeps them.
    void encodeField(std::string_view key, const Value& value) {
        if (error) return;
        // fields_ is empty unless an object's encode() is running, and then there is no dictionary
        // that could take the field.
        if (fields_.empty()) {
            bad(invalidValue("a field encoded outside of an object's encode()"));
            return;
        }
        Value field;
        switch (value.kind()) {
            case Value::Kind::Boolean:
            case Value::Kind::Integer:
            case Value::Kind::UnsignedInteger:
            case Value::Kind::Real:
                field = value;
                break;
            case Value::Kind::Null:
                // A null field becomes nil. A null inside a collection goes through addValue
                // instead and becomes an NSNull object; both are read back as a null Value.
                field = plist::makeUid(0);  // nil
                break;
            default:
                // Texts, data, collections and objects go to "$objects" and leave only their UID
                // in the field.
                field = uidFor(add(value));
                break;
        }
        // add() may have run the encode() of other objects in between, but each pushes and pops
        // its own entry, so back() is this object's dictionary again. Encoding a key twice keeps
        // the later value.
        fields_.back()->insert_or_assign(escapedKey(key), std::move(field));
    }

    // Like encodeField, but always by reference: decodeErrorField refuses an error field that is
    // not a UID.
    void encodeErrorField(std::string_view key, const Error& e) {
        if (error) return;
        if (fields_.empty()) {
            bad(invalidValue("a field encoded outside of an object's encode()"));
            return;
        }
        Value field = uidFor(addError(e));
        fields_.back()->insert_or_assign(escapedKey(key), std::move(field));
    }

    // To be called once, as the last step: the object list is moved out into the archive. An error
    // from any earlier step is returned here instead of bytes.
    Result<Bytes> finish(std::uint64_t root) {
        if (error) return fail(*error);
        Dictionary top;
        top.emplace(std::string(kKeyedArchiveRootObjectKey), uidFor(root));
        Dictionary archive;
        archive.emplace("$archiver", Value("NSKeyedArchiver"));
        archive.emplace("$objects", Value(std::move(objects_)));
        archive.emplace("$top", Value(std::move(top)));
        archive.emplace("$version", Value(kArchiveVersion));
        plist::WriteOptions writeOptions;
        writeOptions.uids = true;
        auto bytes = options_.format == PropertyListFormat::Binary ? plist::writeBinary(Value(archive), writeOptions)
                                                                   : plist::writeXml(Value(archive), writeOptions);
        // The writer's own error is reduced to its text, so callers see one kind of failure for
        // whatever could not be archived.
        if (!bytes) return fail(invalidValue(bytes.error().localizedDescription()));
        return bytes;
    }

private:
    /// As deep as a property list may be, so that every archive written can be read.
    static constexpr std::size_t kMaxDepth = PropertyListLimits{}.maxDepth;

    // Not a copy: the options given to archive() have to outlive this object, which is a local
    // there.
    const Options& options_;
    KeyedArchiver archiver_;
    Array objects_;
    // The UID of each text already written, so that equal texts, dictionary keys included, share
    // one entry.
    std::unordered_map<std::string, std::uint64_t> texts_;
    // The UID of each class description by class name. A description is written at the first use
    // of its class.
    std::map<std::string, std::uint64_t, std::less<>> classes_;
    // Keyed by address, not by content: one object reached twice is written once, two equal
    // objects are written twice.
    std::unordered_map<const CodedObject*, std::uint64_t> coded_;
    std::vector<std::shared_ptr<const CodedObject>> held_;
    // The UID of the shared NSNull object, 0 until the first null in a collection.
    std::uint64_t null_ = 0;
    std::size_t depth_ = 0;
    // The objects whose encode() is running, innermost last. The pointers lead to locals of
    // addObject and are valid only until it pops them.
    std::vector<Dictionary*> fields_;

    // Keeps the first error, as later ones are often only its consequences. The 0 lets callers
    // write `return bad(...)` where a UID is expected.
    std::uint64_t bad(Error e) {
        if (!error) error = std::move(e);
        return 0;
    }

    static Value uidFor(std::uint64_t uid) { return plist::makeUid(uid); }

    // Takes the next UID with a null in its place. The caller must put the real value there by
    // index once the children are known.
    std::uint64_t reserve() {
        objects_.emplace_back();
        return objects_.size() - 1;
    }

    std::uint64_t append(Value v) {
        objects_.push_back(std::move(v));
        return objects_.size() - 1;
    }

    std::uint64_t text(const std::string& s) {
        // Stores 0 as a placeholder and replaces it when the text is new, so known and new texts
        // both need a single lookup.
        auto [at, inserted] = texts_.try_emplace(s, 0);
        if (inserted) at->second = append(Value(s));
        return at->second;
    }

    // Writes {"$classname": "NSSet", "$classes": ["NSSet", "NSObject"]} for a set, the class
    // itself first. Only the name decides whether an entry exists, so the chain given at the first
    // use is the one written.
    std::uint64_t classUid(std::string_view name, const std::vector<std::string_view>& chain) {
        auto at = classes_.find(name);
        if (at != classes_.end()) return at->second;
        Array names;
        for (auto n : chain) names.emplace_back(n);
        Dictionary d;
        d.emplace("$classname", Value(name));
        d.emplace("$classes", Value(std::move(names)));
        const std::uint64_t uid = append(Value(std::move(d)));
        classes_.emplace(std::string(name), uid);
        return uid;
    }

    // Starts the dictionary of a built-in object with its "$class" reference. The empty padding of
    // the table is dropped, as it would turn up in "$classes" as a class without a name.
    Dictionary classed(Builtin kind) {
        const BuiltinClass& b = builtin(kind);
        std::vector<std::string_view> chain;
        for (auto n : b.chain) {
            if (!n.empty()) chain.push_back(n);
        }
        Dictionary d;
        d.emplace("$class", uidFor(classUid(b.name, chain)));
        return d;
    }

    // Adds the items in order and collects their UIDs in a list of its own, so it does not matter
    // that objects_ grows with each nested item.
    Value refs(const auto& items) {
        Array out;
        out.reserve(items.size());
        for (const Value& item : items) out.push_back(uidFor(add(item)));
        return Value(std::move(out));
    }

    // Containers reserve their slot before their items; a date, URL or index set is built first
    // and appended whole, since nothing has to refer to it in the meantime.
    std::uint64_t addValue(const Value& value) {
        switch (value.kind()) {
            case Value::Kind::Null:
                if (null_ == 0) null_ = append(Value(classed(Builtin::Null)));
                return null_;
            case Value::Kind::Boolean:
            case Value::Kind::Integer:
            case Value::Kind::UnsignedInteger:
            case Value::Kind::Real:
            case Value::Kind::Data:
                // Numbers and data get a new entry each time; only texts, nulls, class
                // descriptions and coded objects are shared.
                return append(value);
            case Value::Kind::String:
                return text(*value.string());
            case Value::Kind::Date: {
                Dictionary d = classed(Builtin::Date);
                d.emplace("NS.time", Value(value.date()->secondsSinceReference));
                return append(Value(std::move(d)));
            }
            case Value::Kind::Array: {
                const std::uint64_t uid = reserve();
                Dictionary d = classed(Builtin::Array);
                d.emplace("NS.objects", refs(*value.array()));
                objects_[uid] = Value(std::move(d));
                return uid;
            }
            case Value::Kind::Set: {
                const std::uint64_t uid = reserve();
                Dictionary d = classed(Builtin::Set);
                d.emplace("NS.objects", refs(value.set()->values()));
                objects_[uid] = Value(std::move(d));
                return uid;
            }
            case Value::Kind::Dictionary: {
                const std::uint64_t uid = reserve();
                Dictionary d = classed(Builtin::Dictionary);
                Array keys, values;
                keys.reserve(value.dictionary()->size());
                values.reserve(value.dictionary()->size());
                // Keys and values go into two parallel lists: entry i of "NS.keys" belongs to
                // entry i of "NS.objects", which is how decodeBuiltin pairs them.
                for (const auto& [key, item] : *value.dictionary()) {
                    keys.push_back(uidFor(text(key)));
                    values.push_back(uidFor(add(item)));
                }
                d.emplace("NS.keys", Value(std::move(keys)));
                d.emplace("NS.objects", Value(std::move(values)));
                objects_[uid] = Value(std::move(d));
                return uid;
            }
            case Value::Kind::IndexSet: {
                const auto ranges = value.indexSet()->ranges();
                Dictionary d = classed(Builtin::IndexSet);
                d.emplace("NSRangeCount", Value(ranges.size()));
                // An empty set writes only its count of 0. With more than one range the numbers
                // are packed: {1, 2} and {300, 5} give the bytes 01 02 AC 02 05 (hex).
                if (ranges.size() == 1) {
                    d.emplace("NSLocation", Value(ranges[0].location));
                    d.emplace("NSLength", Value(ranges[0].length));
                } else if (ranges.size() > 1) {
                    Bytes packed;
                    for (const auto& r : ranges) {
                        appendVarint(packed, r.location);
                        appendVarint(packed, r.length);
                    }
                    d.emplace("NSRangeData", Value(std::move(packed)));
                }
                return append(Value(std::move(d)));
            }
            case Value::Kind::Url: {
                Dictionary d = classed(Builtin::Url);
                // The whole URL goes into "NS.relative" and the base is nil, so reading back needs
                // no resolving.
                d.emplace("NS.base", uidFor(0));
                d.emplace("NS.relative", uidFor(text(value.url()->text)));
                return append(Value(std::move(d)));
            }
            case Value::Kind::Object:
                return addObject(*value.object());
        }
        return bad(invalidValue("unknown kind"));
    }

    std::uint64_t addObject(const std::shared_ptr<const CodedObject>& held) {
        const CodedObject& object = *held;
        // Also ends the recursion when an object is met again from inside its own encode(): its
        // UID is known by then.
        if (auto at = coded_.find(&object); at != coded_.end()) return at->second;
        const std::string name = object.className();
        std::vector<std::string> chain{name};
        // A registered class brings its superclasses from the registry; the first entry of that
        // chain is the class itself and already stands in `chain`. An unregistered class is an
        // error under secure coding and otherwise gets NSObject as its only superclass.
        if (auto known = registered(name)) {
            chain.insert(chain.end(), known->chain.begin() + 1, known->chain.end());
        } else if (options_.requiresSecureCoding) {
            return bad(invalidValue("the class " + name + " is not registered for secure decoding"));
        } else {
            chain.emplace_back("NSObject");
        }
        const std::uint64_t uid = reserve();
        // Has to come before encode(), so that references back to this object find its UID.
        coded_.emplace(&object, uid);
        // Held until the archive is done: an object that a field made for the occasion must not give
        // its address to the next one.
        held_.push_back(held);
        // Views into `chain`, which lives until the end of this method; classUid copies the names
        // it stores.
        std::vector<std::string_view> views(chain.begin(), chain.end());
        Dictionary fields;
        fields.emplace("$class", uidFor(classUid(name, views)));
        // From here until the pop, what encode() hands to archiver_ arrives in `fields` through
        // encodeField and encodeErrorField. Objects nested in those fields push their own
        // dictionary on top.
        fields_.push_back(&fields);
        object.encode(archiver_);
        fields_.pop_back();
        objects_[uid] = Value(std::move(fields));
        return uid;
    }
};

Result<Bytes> KeyedArchiver::archive(const Value& root, const Options& options) {
    Impl impl(options);
    // On failure uid is 0 and has no meaning; finish() looks at the error first.
    const std::uint64_t uid = impl.add(root);
    return impl.finish(uid);
}

// An error is no Value, so it enters through addError and becomes the root itself. unarchiveError
// is the counterpart.
Result<Bytes> KeyedArchiver::archiveError(const Error& error, const Options& options) {
    Impl impl(options);
    const std::uint64_t uid = impl.addError(error);
    return impl.finish(uid);
}

void KeyedArchiver::encode(std::string_view key, const Value& value) {
    impl_.encodeField(key, value);
}

void KeyedArchiver::encodeError(std::string_view key, const Error& error) {
    impl_.encodeErrorField(key, error);
}

// ---- Unarchiving

namespace {

/// What "$class" names: one of ours, or a registered class.
struct ClassInfo {
    // After a successful classOf exactly one of `builtin` and `registered` is set. isA relies on
    // it and follows `registered` without a test.
    std::string name;
    const BuiltinClass* builtin = nullptr;
    std::shared_ptr<const RegisteredClass> registered;

    // The chain holds the class and its superclasses, so allowing "NSArray" admits an
    // NSMutableArray, while allowing "NSMutableArray" does not admit an NSArray.
    bool isA(std::string_view n) const {
        if (builtin) return std::find(builtin->chain.begin(), builtin->chain.end(), n) != builtin->chain.end();
        return std::find(registered->chain.begin(), registered->chain.end(), n) != registered->chain.end();
    }
    bool isAnyOf(const ClassNames& names) const {
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return isA(n); });
    }
};

/// The user info of an error may hold these besides the property-list kinds.
const ClassNames& errorInfoClasses() {
    // Never destroyed, for the same reason as the registry.
    static const ClassNames* names = new ClassNames{"NSNull", "NSURL", "NSSet", "NSIndexSet"};
    return *names;
}

}  // namespace

class KeyedUnarchiver::Impl {
public:
    // `objects` and `options` are kept by reference and must outlive this object. The size of the
    // archive sets how much text and data decoding may copy in all.
    Impl(const Array& objects, std::size_t archiveSize, const KeyedUnarchiver::Options& options)
        : objects_(objects), options_(options), coder_(*this), textBudget_(plist::textBudget(archiveSize)) {}

    std::optional<Error> error;

    // Keeps the first reason and returns false, so that a failing step can end with `return
    // bad(...)`.
    bool bad(std::string_view reason) {
        if (!error) error = readCorrupt(reason);
        return false;
    }

    /// Fails fast when following every reference from `root` would produce more than the limit.
    bool checkExpandedSize(std::uint64_t root) {
        // Must run before decodeUid and decodeErrorUid, as it gives state_ its size and they index
        // it unchecked. Thirty arrays that each refer twice to the next are a tiny archive but
        // would decode to over a billion values; here each entry is measured only once.
        expanded_.assign(objects_.size(), 0);
        state_.assign(objects_.size(), kUnvisited);
        std::uint64_t total = 0;
        if (!expandedSize(root, 0, total)) return false;
        if (total > options_.limits.maxObjects) return bad("too many objects through shared references");
        // The measuring leaves its marks in state_; decoding starts with all entries unvisited.
        state_.assign(objects_.size(), kUnvisited);
        return true;
    }

    // Decodes the entry `uid` and what it holds. The class is checked against `allowed` before
    // anything is built; `root` is true only for the outermost value, for which the rules are
    // stricter (see plain and permitted).
    bool decodeUid(std::uint64_t uid, const ClassNames& allowed, bool root, Value& out) {
        if (uid == 0) {
            out = Value();
            return true;
        }
        if (uid >= objects_.size()) return bad("an object reference out of range");
        // Counts every reference followed, repeated ones included, not the distinct entries.
        if (++produced_ > options_.limits.maxObjects) return bad("too many objects");
        const Value& object = objects_[uid];
        switch (object.kind()) {
            case Value::Kind::String:
                // The order of the conditions matters: the value is copied only after its class is
                // admitted and its size is taken from the budget.
                return plain("NSString", allowed, root) && spend(object.string()->size()) && (out = object, true);
            case Value::Kind::Data:
                return plain("NSData", allowed, root) && spend(object.data()->size()) && (out = object, true);
            case Value::Kind::Boolean:
            case Value::Kind::Integer:
            case Value::Kind::UnsignedInteger:
            case Value::Kind::Real:
                return plain("NSNumber", allowed, root) && (out = object, true);
            case Value::Kind::Dictionary:
                break;
            default:
                return bad("an object of no archived form");
        }
        const Dictionary& fields = *object.dictionary();
        ClassInfo info;
        if (!classOf(fields, info)) return false;
        // Stands before the lookup in coded_, so an object decoded earlier is checked again
        // against what this place allows.
        if (!permitted(info, allowed, root)) return bad("the class " + info.name + " is not allowed here");
        // In progress means that the entry was reached from within itself. A finished entry may be
        // reached again: shared references are no cycle.
        if (state_[uid] == kInProgress) return bad("a reference cycle");
        if (depth_ >= options_.limits.maxDepth) return bad("nested too deeply");
        // References to one registered object give the same decoded object, which keeps its
        // identity. Built-in values are decoded anew at each reference.
        if (info.registered) {
            if (auto at = coded_.find(uid); at != coded_.end()) {
                out = Value(at->second);
                return true;
            }
        }
        state_[uid] = kInProgress;
        ++depth_;
        const bool ok = info.builtin ? decodeBuiltin(info, fields, allowed, out) : decodeCoded(uid, info, fields, out);
        --depth_;
        state_[uid] = kDone;
        return ok;
    }

    // For references inside other objects: with root false, property-list kinds pass without being
    // listed in `allowed`.
    bool decodeRef(const Value& ref, const ClassNames& allowed, Value& out) {
        auto uid = plist::uidOf(ref);
        if (!uid) return bad("an object reference that is no UID");
        return decodeUid(*uid, allowed, false, out);
    }

    // An error is no Value, so it has its own path beside decodeUid, with the same cycle and depth
    // checks. There is no set of allowed classes: only NSError passes. Nil is refused here;
    // decodeErrorField handles it before it calls.
    bool decodeErrorUid(std::uint64_t uid, std::optional<Error>& out) {
        if (uid == 0 || uid >= objects_.size()) return bad("an error reference out of range");
        const Value& object = objects_[uid];
        if (!object.isDictionary()) return bad("an error that is no object");
        const Dictionary& fields = *object.dictionary();
        ClassInfo info;
        if (!classOf(fields, info)) return false;
        if (!info.builtin || info.builtin->kind != Builtin::Error)
            return bad("the class " + info.name + " is no error");
        if (state_[uid] == kInProgress) return bad("a reference cycle");
        if (depth_ >= options_.limits.maxDepth) return bad("nested too deeply");
        state_[uid] = kInProgress;
        ++depth_;
        const bool ok = decodeErrorFields(fields, out);
        --depth_;
        state_[uid] = kDone;
        return ok;
    }

    // ---- For factories: the fields of the object being decoded.

    const Value* field(std::string_view key) const {
        if (current_.empty()) return nullptr;
        auto at = current_.back()->find(escapedKey(key));
        return at == current_.back()->end() ? nullptr : &at->second;
    }

    // A null result can mean an absent field, nil or a failure; containsKey() and failed() tell
    // them apart. After the first error each further field reads as null.
    Value decodeField(std::string_view key, const ClassNames& allowed) {
        const Value* f = field(key);
        if (!f || error) return Value();
        if (auto uid = plist::uidOf(*f)) {
            Value out;
            if (!decodeUid(*uid, allowed, false, out)) return Value();
            return out;
        }
        // Not a reference, so the value stands in the field itself. Numbers, texts and data may;
        // an inline list or dictionary is refused, as collections are stored as objects of their
        // own.
        switch (f->kind()) {
            case Value::Kind::Boolean:
            case Value::Kind::Integer:
            case Value::Kind::UnsignedInteger:
            case Value::Kind::Real:
            case Value::Kind::String:
            case Value::Kind::Data:
                return *f;
            default:
                bad("a field " + std::string(key) + " of no archived form");
                return Value();
        }
    }

    std::optional<Error> decodeErrorField(std::string_view key) {
        const Value* f = field(key);
        if (!f || error) return std::nullopt;
        auto uid = plist::uidOf(*f);
        if (!uid) {
            bad("an error field that is no reference");
            return std::nullopt;
        }
        // An absent field and nil both mean "no error" and are not failures. A field that is no
        // reference is one.
        if (*uid == 0) return std::nullopt;
        std::optional<Error> out;
        if (!decodeErrorUid(*uid, out)) return std::nullopt;
        return out;
    }

private:
    enum : std::uint8_t { kUnvisited, kInProgress, kDone };

    // Belongs to the opened archive and does not change while decoding, so pointers into it stay
    // valid.
    const Array& objects_;
    const KeyedUnarchiver::Options& options_;
    // What factories receive: its decode methods read the fields of current_.back() through this
    // Impl.
    KeyedUnarchiver coder_;
    // One mark per entry of objects_, used first for measuring and then for decoding, to notice an
    // entry that contains itself.
    std::vector<std::uint8_t> state_;
    // Sizes found by expandedSize. Zero means not measured yet, which is unambiguous because a
    // size is at least 1.
    std::vector<std::uint64_t> expanded_;
    // The decoded registered objects by UID, entered only when their factory has succeeded.
    std::unordered_map<std::uint64_t, std::shared_ptr<const CodedObject>> coded_;
    // The fields of the objects whose factories are running, innermost last.
    std::vector<const Dictionary*> current_;
    std::size_t depth_ = 0;
    std::uint64_t produced_ = 0;
    std::uint64_t textBudget_;

    /// Repeated references to one long text copy it each time: bounded like the property-list readers.
    bool spend(std::uint64_t count) {
        // Compared before subtracting, so the unsigned budget cannot wrap around.
        if (count > textBudget_) return bad("too much text and data through repeated references");
        textBudget_ -= count;
        return true;
    }

    bool secure() const { return options_.requiresSecureCoding; }

    // For entries without "$class". Their class is checked only for the root under secure coding;
    // below an allowed object, texts, numbers and data need no permission.
    bool plain(std::string_view className, const ClassNames& allowed, bool root) {
        if (!secure() || !root || allowed.contains(className)) return true;
        return bad("the class " + std::string(className) + " is not allowed here");
    }

    // Property-list kinds are free below the root, but at the root they have to be allowed as
    // well. Everything else, at any depth, needs its class or a superclass in `allowed`.
    bool permitted(const ClassInfo& info, const ClassNames& allowed, bool root) const {
        if (!secure()) return true;
        if (!root && info.builtin && isPropertyListKind(info.builtin->kind)) return true;
        return info.isAnyOf(allowed);
    }

    // Follows "$class" to the description and takes only the name from it. Its "$classes" list is
    // not read: the superclasses come from the built-in table or the registry, so an archive
    // cannot claim a superclass to get past permitted().
    bool classOf(const Dictionary& fields, ClassInfo& info) {
        auto at = fields.find("$class");
        if (at == fields.end()) return bad("an object without a class");
        auto uid = plist::uidOf(at->second);
        if (!uid || *uid == 0 || *uid >= objects_.size()) return bad("a class reference out of range");
        const Value* name = objects_[*uid].find("$classname");
        if (!name || !name->isString()) return bad("a class without a name");
        info.name = *name->string();
        // A built-in class wins over a registered one of the same name.
        info.builtin = builtinNamed(info.name);
        if (!info.builtin) info.registered = registered(info.name);
        if (!info.builtin && !info.registered) return bad("the unknown class " + info.name);
        return true;
    }

    /// A field that holds a value inline or refers to a plain one ("NS.time", "NS.string", ...).
    const Value* plainField(const Dictionary& fields, std::string_view key) {
        auto at = fields.find(key);
        if (at == fields.end()) return nullptr;
        if (auto uid = plist::uidOf(at->second)) {
            // Nil and a reference out of range look like an absent field, and the caller reports
            // or replaces it as such.
            if (*uid == 0 || *uid >= objects_.size()) return nullptr;
            return &objects_[*uid];
        }
        return &at->second;
    }

    const Array* refList(const Dictionary& fields, std::string_view key) {
        auto at = fields.find(key);
        if (at == fields.end()) return nullptr;
        return at->second.array();
    }

    // The same `allowed` set is handed down to the items of a collection, so what is allowed for
    // the outer value holds for its contents too.
    bool decodeBuiltin(const ClassInfo& info, const Dictionary& fields, const ClassNames& allowed, Value& out) {
        switch (info.builtin->kind) {
            case Builtin::Array:
            case Builtin::Set: {
                const Array* refs = refList(fields, "NS.objects");
                if (!refs) return bad("an array without NS.objects");
                Array items;
                items.reserve(refs->size());
                for (const Value& ref : *refs) {
                    // Decodes straight into the new last element. Nested decoding fills lists of
                    // its own, so the reference into `items` stays valid.
                    if (!decodeRef(ref, allowed, items.emplace_back())) return false;
                }
                if (info.builtin->kind == Builtin::Array) {
                    out = Value(std::move(items));
                    return true;
                }
                // Sorted first, so that each insert appends: a set in reverse order costs no more.
                std::sort(items.begin(), items.end(), [](const Value& a, const Value& b) { return compare(a, b) < 0; });
                ValueSet set;
                for (Value& item : items) set.insert(std::move(item));
                out = Value(std::move(set));
                return true;
            }
            case Builtin::Dictionary: {
                const Array* keys = refList(fields, "NS.keys");
                const Array* values = refList(fields, "NS.objects");
                // The lists are paired by index, so unequal lengths would leave a key without a
                // value.
                if (!keys || !values || keys->size() != values->size()) return bad("a dictionary of unequal lists");
                Dictionary entries;
                for (std::size_t i = 0; i < keys->size(); ++i) {
                    Value key, item;
                    if (!decodeRef((*keys)[i], allowed, key)) return false;
                    if (!key.isString()) return bad("a dictionary key that is no text");
                    if (!decodeRef((*values)[i], allowed, item)) return false;
                    // With a repeated key the later entry wins.
                    entries.insert_or_assign(std::move(*key.string()), std::move(item));
                }
                out = Value(std::move(entries));
                return true;
            }
            case Builtin::Date: {
                const Value* time = plainField(fields, "NS.time");
                if (!time || !time->isNumber()) return bad("a date without NS.time");
                out = Value(Date{time->doubleValue()});
                return true;
            }
            case Builtin::Url: {
                const Value* relative = plainField(fields, "NS.relative");
                if (!relative || !relative->isString()) return bad("a URL without NS.relative");
                std::string text = *relative->string();
                auto base = fields.find("NS.base");
                // A nil base decodes to a null Value, which is no URL, and the text stays as it
                // is. A base may have a base itself; the recursion resolves the inner one first.
                if (base != fields.end()) {
                    Value baseUrl;
                    static const ClassNames* urls = new ClassNames{"NSURL"};
                    if (!decodeRef(base->second, *urls, baseUrl)) return false;
                    if (baseUrl.isUrl()) text = resolveUrl(baseUrl.url()->text, text);
                }
                out = Value(Url{std::move(text)});
                return true;
            }
            case Builtin::Null:
                // In a Value, NSNull and nil are the same.
                out = Value();
                return true;
            case Builtin::IndexSet:
                return decodeIndexSet(fields, out);
            // A text as an object with its own "$class", beside the plain texts that decodeUid
            // handles. This text counts against the budget too.
            case Builtin::String: {
                const Value* s = plainField(fields, "NS.string");
                if (!s || !s->isString()) return bad("a string object without NS.string");
                if (!spend(s->string()->size())) return false;
                out = *s;
                return true;
            }
            case Builtin::Data: {
                const Value* d = plainField(fields, "NS.data");
                if (!d || !d->isData()) return bad("a data object without NS.data");
                if (!spend(d->data()->size())) return false;
                out = *d;
                return true;
            }
            // A Value cannot hold an error; those are read through decodeErrorUid.
            case Builtin::Error:
                return bad("an NSError where a value was expected");
        }
        return bad("unknown class");
    }

    bool decodeIndexSet(const Dictionary& fields, Value& out) {
        // An index set holds its indexes one by one: more than this from a few bytes is an attack.
        constexpr std::uint64_t kMaxIndexes = 1u << 20;
        const Value* count = plainField(fields, "NSRangeCount");
        // Without a count the set is empty.
        const std::uint64_t rangeCount = count ? count->uint64Value() : 0;
        std::vector<IndexSet::Range> ranges;
        std::uint64_t total = 0;
        auto add = [&](std::uint64_t location, std::uint64_t length) {
            // total never exceeds kMaxIndexes, so the subtraction cannot wrap; adding first could
            // overflow with a huge length.
            if (length > kMaxIndexes - total) return bad("an index set too large");
            // The last index, location + length - 1, must fit into 64 bits: length 1 at UINT64_MAX
            // is accepted, length 2 is not.
            if (length > 0 && location > UINT64_MAX - (length - 1)) return bad("an index range out of range");
            total += length;
            ranges.push_back({location, length});
            return true;
        };
        if (rangeCount == 1) {
            const Value* location = plainField(fields, "NSLocation");
            const Value* length = plainField(fields, "NSLength");
            if (!location || !length) return bad("an index set without its range");
            if (!add(location->uint64Value(), length->uint64Value())) return false;
        } else if (rangeCount > 1) {
            const Value* data = plainField(fields, "NSRangeData");
            if (!data || !data->isData()) return bad("an index set without NSRangeData");
            // A range takes at least two bytes, one for each number. Testing this first rejects a
            // huge count before the loop starts.
            if (rangeCount > data->data()->size() / 2) return bad("damaged NSRangeData");
            std::size_t pos = 0;
            for (std::uint64_t i = 0; i < rangeCount; ++i) {
                std::uint64_t location = 0, length = 0;
                if (!readVarint(*data->data(), pos, location) || !readVarint(*data->data(), pos, length)) {
                    return bad("damaged NSRangeData");
                }
                if (!add(location, length)) return false;
            }
        }
        // In ascending order, so that every index is appended.
        std::sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.location < b.location; });
        IndexSet set;
        for (const auto& r : ranges) set.insertRange(r.location, r.length);
        out = Value(std::move(set));
        return true;
    }

    bool decodeCoded(std::uint64_t uid, const ClassInfo& info, const Dictionary& fields, Value& out) {
        // Makes this object the one that field() reads while its factory runs. The factory's
        // decode calls can come back here for nested objects, which push their own fields and pop
        // them again.
        current_.push_back(&fields);
        std::shared_ptr<const CodedObject> object;
        try {
            object = info.registered->factory(coder_);
        } catch (const std::exception& e) {
            // An exception becomes the archive's error, so the pop below still takes place. If a
            // field had failed before, that first error is kept.
            bad("the factory of " + info.name + " failed: " + e.what());
        }
        current_.pop_back();
        // Tested even when the factory returned an object: after a failed field the factory went
        // on with null or zero, and an object built from those must not get out.
        if (error) return false;
        if (!object) return bad("the class " + info.name + " could not decode its object");
        coded_.emplace(uid, object);
        out = Value(std::move(object));
        return true;
    }

    bool decodeErrorFields(const Dictionary& fields, std::optional<Error>& out) {
        const Value* domain = plainField(fields, "NSDomain");
        const Value* code = plainField(fields, "NSCode");
        if (!domain || !domain->isString()) return bad("an error without NSDomain");
        Dictionary userInfo;
        std::optional<Error> underlying;
        auto info = fields.find("NSUserInfo");
        // An absent or nil user info leaves the dictionary empty; a UID beyond the list is an
        // error.
        if (info != fields.end()) {
            auto uid = plist::uidOf(info->second);
            if (!uid || *uid >= objects_.size()) return bad("a user info reference out of range");
            if (*uid != 0 && !decodeUserInfo(*uid, userInfo, underlying)) return false;
        }
        // The domain is required, while a missing code counts as 0.
        Error e(*domain->string(), code ? code->int64Value() : 0, std::move(userInfo));
        // Kept apart from the user info, just as addError takes it from e.underlying().
        if (underlying) e.setUnderlying(std::move(*underlying));
        out = std::move(e);
        return true;
    }

    bool decodeUserInfo(std::uint64_t uid, Dictionary& userInfo, std::optional<Error>& underlying) {
        const Value& object = objects_[uid];
        if (!object.isDictionary()) return bad("a user info that is no dictionary");
        const Dictionary& fields = *object.dictionary();
        ClassInfo info;
        if (!classOf(fields, info)) return false;
        if (!info.builtin || info.builtin->kind != Builtin::Dictionary) return bad("a user info that is no dictionary");
        if (state_[uid] == kInProgress) return bad("a reference cycle");
        state_[uid] = kInProgress;
        const Array* keys = refList(fields, "NS.keys");
        const Array* values = refList(fields, "NS.objects");
        if (!keys || !values || keys->size() != values->size()) return bad("a dictionary of unequal lists");
        for (std::size_t i = 0; i < keys->size(); ++i) {
            Value key;
            // An empty set is enough for keys, because texts need no permission below the root.
            if (!decodeRef((*keys)[i], {}, key)) return false;
            if (!key.isString()) return bad("a dictionary key that is no text");
            // Under this key an NSError object becomes the underlying error. A value of another
            // class stays in the user info as an ordinary item.
            if (*key.string() == kUnderlyingErrorKey && isErrorObject((*values)[i])) {
                if (!decodeErrorUid(*plist::uidOf((*values)[i]), underlying)) return false;
                continue;
            }
            Value item;
            if (!decodeRef((*values)[i], errorInfoClasses(), item)) return false;
            userInfo.insert_or_assign(std::move(*key.string()), std::move(item));
        }
        state_[uid] = kDone;
        return true;
    }

    // Only looks, without reporting: a damaged reference gives false and is then reported by
    // decodeRef. A true result also guarantees that `ref` is a UID, which decodeUserInfo
    // dereferences unchecked.
    bool isErrorObject(const Value& ref) const {
        auto uid = plist::uidOf(ref);
        if (!uid || *uid == 0 || *uid >= objects_.size()) return false;
        const Value* cls = objects_[*uid].find("$class");
        if (!cls) return false;
        auto classUid = plist::uidOf(*cls);
        if (!classUid || *classUid >= objects_.size()) return false;
        const Value* name = objects_[*classUid].find("$classname");
        return name && name->isString() && *name->string() == "NSError";
    }

    // ---- How many values following every reference would produce.

    bool expandedSize(std::uint64_t uid, std::size_t depth, std::uint64_t& total) {
        if (uid == 0 || uid >= objects_.size()) {
            total = 1;
            return true;  // decoding reports what is out of range
        }
        // Each entry is measured once, so the time grows with the size of the archive and not with
        // the expanded size.
        if (expanded_[uid] != 0) {
            total = expanded_[uid];
            return true;
        }
        const Dictionary* fields = objects_[uid].dictionary();
        if (!fields) {
            total = 1;
            return true;
        }
        if (depth >= options_.limits.maxDepth) return bad("nested too deeply");
        // Without this mark a cycle would recurse until the depth limit, and it would be reported
        // as such.
        if (state_[uid] == kInProgress) return bad("a reference cycle");
        state_[uid] = kInProgress;
        // One above the limit is enough to show that it is exceeded. Sums stop there, so repeated
        // doubling cannot overflow 64 bits.
        const std::uint64_t ceiling = options_.limits.maxObjects + 1;
        std::uint64_t sum = 1;
        auto follow = [&](const Value& ref) {
            auto child = plist::uidOf(ref);
            // Inline values add nothing, and once the ceiling is reached the remaining references
            // need not be followed.
            if (!child || sum >= ceiling) return true;
            std::uint64_t size = 0;
            if (!expandedSize(*child, depth + 1, size)) return false;
            // With a limit of 100 the ceiling is 101: from sum 60, a child of size 50 is not less
            // than 101 - 60 = 41, so the sum becomes 101. Comparing with the difference avoids
            // adding first.
            sum = size >= ceiling - sum ? ceiling : sum + size;
            return true;
        };
        for (const auto& [key, value] : *fields) {
            // The class description is shared metadata and produces no value.
            if (key == "$class") continue;
            if (const Array* list = value.array()) {
                for (const Value& ref : *list) {
                    if (!follow(ref)) return false;
                }
            } else if (!follow(value)) {
                return false;
            }
        }
        state_[uid] = kDone;
        expanded_[uid] = sum;
        total = sum;
        return true;
    }
};

namespace {

struct OpenedArchive {
    Value plist;
    // Points into `plist`, so it may be used only as long as the archive that holds both is alive.
    const Array* objects = nullptr;
    std::uint64_t root = 0;
};

// Checks only the outer frame: the archiver's name, the list of objects and a root reference
// within it. The entries themselves are checked while they are measured and decoded.
Result<OpenedArchive> openArchive(std::span<const std::uint8_t> bytes, const PropertyListLimits& limits) {
    auto read = readPropertyList(bytes, nullptr, limits);
    if (!read) {
        Error e = readCorrupt("not a property list");
        // The reader's own error stays available as the underlying one.
        e.setUnderlying(read.error());
        return fail(std::move(e));
    }
    OpenedArchive archive{std::move(*read)};
    const Value& top = archive.plist;
    const Value* archiver = top.find("$archiver");
    if (!archiver || !archiver->isString() || *archiver->string() != "NSKeyedArchiver") {
        return fail(readCorrupt("not a keyed archive"));
    }
    const Value* version = top.find("$version");
    // The version may be absent, and its value is not compared.
    if (version && !version->isInteger()) return fail(readCorrupt("a bad version"));
    const Value* objects = top.find("$objects");
    if (!objects || !objects->isArray() || objects->array()->empty()) return fail(readCorrupt("no objects"));
    archive.objects = objects->array();
    const Value* roots = top.find("$top");
    const Value* root = roots ? roots->find(kKeyedArchiveRootObjectKey) : nullptr;
    auto uid = root ? plist::uidOf(*root) : std::nullopt;
    if (!uid) return fail(readCorrupt("no root object"));
    // UID 0 passes here: for unarchive it is a null root, while unarchiveError refuses it.
    if (*uid >= archive.objects->size()) return fail(readCorrupt("the root object out of range"));
    archive.root = *uid;
    return archive;
}

}  // namespace

Result<Value> KeyedUnarchiver::unarchive(std::span<const std::uint8_t> archive, const ClassNames& allowed,
                                         const Options& options) {
    auto opened = openArchive(archive, options.limits);
    if (!opened) return corvane::fail(opened.error());
    Impl impl(*opened->objects, archive.size(), options);
    // Stands before decoding, both to give state_ its size and to refuse an archive that expands
    // too far before any value is built.
    if (!impl.checkExpandedSize(opened->root)) return corvane::fail(*impl.error);
    Value root;
    if (!impl.decodeUid(opened->root, allowed, true, root)) return corvane::fail(*impl.error);
    return root;
}

Result<Error> KeyedUnarchiver::unarchiveError(std::span<const std::uint8_t> archive) {
    // Default limits; the caller gives no class names, since the root has to be an NSError.
    const Options options;
    auto opened = openArchive(archive, options.limits);
    if (!opened) return corvane::fail(opened.error());
    Impl impl(*opened->objects, archive.size(), options);
    if (!impl.checkExpandedSize(opened->root)) return corvane::fail(*impl.error);
    std::optional<Error> error;
    if (!impl.decodeErrorUid(opened->root, error)) return corvane::fail(*impl.error);
    // Holds a value here, because decodeErrorFields sets it whenever it succeeds.
    return std::move(*error);
}

// True also for a field that holds nil, which decode() returns as null just like an absent one.
bool KeyedUnarchiver::containsKey(std::string_view key) const {
    return impl_.field(key) != nullptr;
}

Value KeyedUnarchiver::decode(std::string_view key, const ClassNames& allowed) {
    return impl_.decodeField(key, allowed);
}

bool KeyedUnarchiver::decodeBool(std::string_view key) {
    return impl_.decodeField(key, {}).boolValue();
}

// Zero for an absent field, nil, a value that is no number and after a failure. A factory that has
// to tell these apart asks containsKey() and failed().
std::int64_t KeyedUnarchiver::decodeInt64(std::string_view key) {
    const Value v = impl_.decodeField(key, {});
    return v.isNumber() ? v.int64Value() : 0;
}

double KeyedUnarchiver::decodeDouble(std::string_view key) {
    const Value v = impl_.decodeField(key, {});
    return v.isNumber() ? v.doubleValue() : 0.0;
}

std::optional<std::string> KeyedUnarchiver::decodeString(std::string_view key) {
    // The empty set still admits texts, stored inline or by reference, as the value is below the
    // root.
    Value v = impl_.decodeField(key, {});
    if (!v.isString()) return std::nullopt;
    return std::move(*v.string());
}

std::optional<Error> KeyedUnarchiver::decodeError(std::string_view key) {
    return impl_.decodeErrorField(key);
}

// Lets a factory reject its data. The first error stays, and decodeCoded then drops whatever the
// factory returns.
void KeyedUnarchiver::fail(Error error) {
    if (!impl_.error) impl_.error = std::move(error);
}

bool KeyedUnarchiver::failed() const {
    return impl_.error.has_value();
}

// ---- The registry

void ClassRegistry::registerClass(std::string className, Factory factory, std::vector<std::string> superclasses) {
    auto entry = std::make_shared<RegisteredClass>();
    entry->factory = std::move(factory);
    // Copied before the name is moved into the map below. The superclasses follow as given; their
    // order matters only for the "$classes" that addObject writes, not for isA.
    entry->chain.push_back(className);
    entry->chain.insert(entry->chain.end(), superclasses.begin(), superclasses.end());
    Registry& r = registry();
    // The entry is complete before the lock is taken, so other threads see either the old one or
    // the finished new one.
    std::lock_guard lock(r.mutex);
    r.classes.insert_or_assign(std::move(className), std::move(entry));
}

bool ClassRegistry::isRegistered(std::string_view className) {
    return registered(className) != nullptr;
}

}  // namespace corvane
