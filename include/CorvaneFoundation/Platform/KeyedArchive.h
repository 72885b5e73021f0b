#pragma once

#include <CorvaneFoundation/Platform/CodedObject.h>
#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// Class names for secure decoding. The property-list kinds (texts, numbers, data, dates, arrays,
/// dictionaries) are always allowed inside an allowed object; the root must be one of the names.
using ClassNames = std::set<std::string, std::less<>>;

/// The key of an archive's root object.
inline constexpr std::string_view kKeyedArchiveRootObjectKey = "root";

/// Writes a keyed archive in the published format ("$archiver" = "NSKeyedArchiver", "$version" =
/// 100000, "$top", "$objects"). Values map to their usual archived classes: texts NSString, numbers
/// NSNumber, data NSData, dates NSDate, arrays NSArray, dictionaries NSDictionary, sets NSSet, index
/// sets NSIndexSet, URLs NSURL, null NSNull; coded objects encode their own fields. Equal objects that
/// are the same instance are written once and referenced.
class CORVANE_EXPORT KeyedArchiver {
public:
    struct Options {
        bool requiresSecureCoding = false;
        PropertyListFormat format = PropertyListFormat::Binary;
    };

    /// The archive of `root` under kKeyedArchiveRootObjectKey.
    [[nodiscard]] static Result<Bytes> archive(const Value& root, const Options& options);
    [[nodiscard]] static Result<Bytes> archive(const Value& root) { return archive(root, Options{}); }
    /// The archive of an error as NSError (domain, code, user info, underlying error).
    [[nodiscard]] static Result<Bytes> archiveError(const Error& error, const Options& options);

    /// For coded objects' encode(): writes one field.
    void encode(std::string_view key, const Value& value);
    void encodeError(std::string_view key, const Error& error);
    bool requiresSecureCoding() const { return options_.requiresSecureCoding; }

    class Impl;
    explicit KeyedArchiver(Impl& impl, const Options& options) : impl_(impl), options_(options) {}

private:
    Impl& impl_;
    Options options_;
};

/// Reads a keyed archive. Damaged archives, references out of range, cycles and classes that are not
/// allowed give an error of kCocoaErrorDomain, code 4864, never a crash.
class CORVANE_EXPORT KeyedUnarchiver {
public:
    struct Options {
        bool requiresSecureCoding = true;
        PropertyListLimits limits = {};
    };

    /// The root object, which must be of one of `allowed` (with secure coding) or of a registered
    /// class (without). "NSSet", "NSIndexSet", "NSArray", "NSDictionary", "NSString", "NSNull", ...
    /// name the platform kinds.
    [[nodiscard]] static Result<Value> unarchive(std::span<const std::uint8_t> archive, const ClassNames& allowed,
                                                 const Options& options);
    [[nodiscard]] static Result<Value> unarchive(std::span<const std::uint8_t> archive, const ClassNames& allowed) {
        return unarchive(archive, allowed, Options{});
    }
    /// The root object as an error, when it is an NSError.
    [[nodiscard]] static Result<Error> unarchiveError(std::span<const std::uint8_t> archive);

    /// For decoding factories: the fields of the object being decoded.
    bool containsKey(std::string_view key) const;
    /// A field's value; an object inside it must be of one of `allowed`, else decoding fails.
    Value decode(std::string_view key, const ClassNames& allowed = {});
    bool decodeBool(std::string_view key);
    std::int64_t decodeInt64(std::string_view key);
    double decodeDouble(std::string_view key);
    /// A text field; null when absent or of another kind.
    std::optional<std::string> decodeString(std::string_view key);
    std::optional<Error> decodeError(std::string_view key);
    /// Ends decoding with `error`; the unarchive call then fails with it.
    void fail(Error error);
    bool failed() const;

    class Impl;
    explicit KeyedUnarchiver(Impl& impl) : impl_(impl) {}

private:
    Impl& impl_;
};

/// Maps archived class names to factories. Registration is thread-safe and lasts for the process.
class CORVANE_EXPORT ClassRegistry {
public:
    using Factory = std::function<std::shared_ptr<const CodedObject>(KeyedUnarchiver& coder)>;

    /// Registers `className`, whose archived class chain is `className` followed by `superclasses`.
    /// A factory that returns null (or calls fail) makes decoding fail.
    static void registerClass(std::string className, Factory factory,
                              std::vector<std::string> superclasses = {"NSObject"});
    static bool isRegistered(std::string_view className);
};

}  // namespace corvane
