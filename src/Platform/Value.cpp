/*
 * Stores values of many kinds in one type and converts, prints, orders and hashes them, together
 * with the date, index set and value set types they can carry. compare is the centre of it:
 * equality means that compare gives zero, ValueSet searches and fills its sorted vector by it, and
 * hash has to agree with it. Conversions to numbers report no failure and give zero where a kind
 * or a text has no number to offer. description prints simple kinds itself and hands containers to
 * describe, which recurses through their elements.
 */
#include <CorvaneFoundation/Platform/CodedObject.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <CorvaneFoundation/Platform/Clock.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

namespace corvane {
namespace {

// Gives the order between kinds, which compare looks at first and hash starts from. The four
// number kinds share rank 1, so a boolean, an integer and a real go on to be compared by value and
// not by kind.
constexpr int kindRank(Value::Kind kind) {
    switch (kind) {
        case Value::Kind::Boolean:
        case Value::Kind::Integer:
        case Value::Kind::UnsignedInteger:
        case Value::Kind::Real:
            return 1;
        default:
            return static_cast<int>(kind) + 1;
    }
}

// Needs nothing but operator< from its type, so strings, byte vectors and sizes can all go through
// it. When neither operand is less than the other they count as equal.
template <class T>
int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

/// The leading integer of a text: white space, an optional sign, digits; saturated on overflow.
template <class T>
T leadingInteger(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long double magnitude = 0;
    std::uint64_t exact = 0;
    bool overflow = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(s[i] - '0');
        // The test has to come before the multiplication, since a wrapped result looks like any
        // other number. For digit 6 the limit is 18446744073709551609 / 10 = 1844674407370955160,
        // so an exact of 1844674407370955161 is caught: it would have become 2^64.
        if (exact > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
        exact = exact * 10 + digit;
        magnitude = magnitude * 10 + static_cast<long double>(digit);
    }
    if constexpr (std::is_signed_v<T>) {
        // The text "-9223372036854775808" has a magnitude one above INT64_MAX, so it takes this
        // branch and gets its exact value from min(). This also spares the line below from
        // negating a number that T cannot hold.
        if (overflow || exact > static_cast<std::uint64_t>(INT64_MAX))
            return negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
        return negative ? -static_cast<T>(exact) : static_cast<T>(exact);
    } else {
        if (overflow) return std::numeric_limits<T>::max();
        // A minus sign wraps modulo 2^64, so "-1" reads as 18446744073709551615.
        return negative ? static_cast<T>(0 - exact) : static_cast<T>(exact);
    }
}

double leadingReal(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    // from_chars accepts a leading minus but no plus, so a plus is stepped over by hand.
    if (i < s.size() && s[i] == '+') ++i;
    double result = 0;
    auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), result);
    (void)end;
    // Text that does not begin with a number gives 0.0. Whatever follows the number is ignored, so
    // "2.5kg" gives 2.5.
    return ec == std::errc() ? result : 0.0;
}

// Brings the number kinds to one type, so that signed and unsigned values meet without a sign
// conversion: -1 stays below 18446744073709551615, while a cast to unsigned would make the two
// equal. Where long double has a 64-bit mantissa, both integer kinds convert exactly.
long double numericValue(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Boolean:
        case Value::Kind::Integer:
            return static_cast<long double>(v.int64Value());
        case Value::Kind::UnsignedInteger:
            return static_cast<long double>(v.uint64Value());
        default:
            return static_cast<long double>(v.doubleValue());
    }
}

int compareNumbers(const Value& a, const Value& b) {
    const long double x = numericValue(a);
    const long double y = numericValue(b);
    const bool xNan = std::isnan(x), yNan = std::isnan(y);
    // NaN is unordered under <, which would upset the binary searches in ValueSet. The negated
    // flags place it before every other number and make it equal to another NaN: NaN against 5
    // compares false with true and gives -1.
    if (xNan || yNan) return threeWay(!xNan, !yNan);
    return threeWay(x, y);
}

// Folds one more value into a running hash. The shifted seed takes part, so the result depends on
// the order in which values are added.
std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Empty text needs quotes because it would otherwise leave no trace in the output. Bytes from 0x80
// up count as plain, which keeps UTF-8 letters bare; the cast is there because char may be signed.
bool needsQuotes(std::string_view s) {
    if (s.empty()) return true;
    return !std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '$' || c == '/' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
    });
}

// Escapes quotes and backslashes so that the closing quote stays recognisable, and newlines so
// that the text stays on one line.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + '"';
}

std::string realText(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    (void)ec;
    return std::string(buffer, end);
}

// Declared ahead because describe and describeList call each other.
void describe(const Value& v, int indent, std::string& out, bool nested);

void indentBy(int indent, std::string& out) {
    out.append(static_cast<std::size_t>(indent) * 4, ' ');
}

// The opening bracket goes wherever the caller's text stands; only the items and the closing
// bracket are indented here. The comma is written before an item, so none trails the last one. An
// empty list still puts its brackets on two lines.
template <class Range>
void describeList(const Range& items, int indent, std::string& out, std::string_view open, std::string_view close) {
    out += open;
    out += '\n';
    bool first = true;
    for (const Value& item : items) {
        if (!first) out += ",\n";
        first = false;
        indentBy(indent + 1, out);
        describe(item, indent + 1, out, true);
    }
    if (!first) out += '\n';
    indentBy(indent, out);
    out += close;
}

// `indent` is the level of the line on which the value starts; its contents go one level deeper.
// `nested` matters only for text, which is quoted where needed inside a container and left as it
// is outside one.
void describe(const Value& v, int indent, std::string& out, bool nested) {
    switch (v.kind()) {
        case Value::Kind::String:
            out += nested && needsQuotes(*v.string()) ? quoted(*v.string()) : *v.string();
            return;
        case Value::Kind::Array:
            describeList(*v.array(), indent, out, "(", ")");
            return;
        case Value::Kind::Set:
            describeList(v.set()->values(), indent, out, "{(", ")}");
            return;
        case Value::Kind::Dictionary: {
            out += "{\n";
            // Unlike list items, entries each end in a semicolon, the last one included: the key
            // "a b" with the value 1 prints as "a b" = 1; with the quotes kept because of the
            // space.
            for (const auto& [key, value] : *v.dictionary()) {
                indentBy(indent + 1, out);
                out += needsQuotes(key) ? quoted(key) : key;
                out += " = ";
                describe(value, indent + 1, out, true);
                out += ";\n";
            }
            indentBy(indent, out);
            out += '}';
            return;
        }
        // description calls describe only for arrays, sets and dictionaries, which are handled
        // above, so the two cannot call each other without end.
        default:
            out += v.description();
    }
}

}  // namespace

// ---- Date

Date Date::now() {
    const auto since1970 = currentClock().wallNow().time_since_epoch();
    return fromSecondsSince1970(std::chrono::duration<double>(since1970).count());
}

std::string Date::description() const {
    // Rounds towards the past before 1970 as well: -0.5 becomes -1 and prints as 1969-12-31
    // 23:59:59, where a plain cast would give midnight. NaN and infinity pass through floor and
    // are turned away before the cast, which is undefined for them.
    const double seconds = std::floor(secondsSince1970());
    if (!std::isfinite(seconds)) return "(invalid date)";
    const auto t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (!gmtime_r(&t, &parts)) return "(invalid date)";
    char buffer[64];
    // The fixed +0000 is right because gmtime_r splits the time in UTC, whatever the zone of the
    // process.
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return std::string(buffer, n);
}

// ---- IndexSet

IndexSet::IndexSet(std::initializer_list<std::uint64_t> indexes) {
    for (auto index : indexes) insert(index);
}

// Keeps indexes_ ascending and free of duplicates; contains, ranges and the comparison of index
// sets all depend on that.
void IndexSet::insert(std::uint64_t index) {
    auto at = std::lower_bound(indexes_.begin(), indexes_.end(), index);
    if (at == indexes_.end() || *at != index) indexes_.insert(at, index);
}

// Goes index by index, so the cost grows with the length. Indexes already present are left alone.
void IndexSet::insertRange(std::uint64_t location, std::uint64_t length) {
    for (std::uint64_t i = 0; i < length; ++i) insert(location + i);
}

bool IndexSet::contains(std::uint64_t index) const {
    return std::binary_search(indexes_.begin(), indexes_.end(), index);
}

// Because the indexes ascend, a run can only continue the last range found. For 1, 2, 3, 7 the
// first range grows to {1, 3}; its end, 4, is not 7, so {7, 1} starts a new one.
std::vector<IndexSet::Range> IndexSet::ranges() const {
    std::vector<Range> result;
    for (auto index : indexes_) {
        if (!result.empty() && result.back().location + result.back().length == index)
            ++result.back().length;
        else
            result.push_back({index, 1});
    }
    return result;
}

// ---- ValueSet

ValueSet::ValueSet(std::initializer_list<Value> values) {
    for (const auto& v : values) insert(v);
}

// Duplicates are judged by compare, across number kinds: once the integer 1 is in, the real 1.0 is
// refused with false and the integer stays.
bool ValueSet::insert(Value value) {
    auto at = std::lower_bound(values_.begin(), values_.end(), value,
                               [](const Value& a, const Value& b) { return compare(a, b) < 0; });
    if (at != values_.end() && compare(*at, value) == 0) return false;
    values_.insert(at, std::move(value));
    return true;
}

// Searches with the same order as insert; a different one would miss elements that are present.
bool ValueSet::erase(const Value& value) {
    auto at = std::lower_bound(values_.begin(), values_.end(), value,
                               [](const Value& a, const Value& b) { return compare(a, b) < 0; });
    if (at == values_.end() || compare(*at, value) != 0) return false;
    values_.erase(at);
    return true;
}

bool ValueSet::contains(const Value& value) const {
    return std::binary_search(values_.begin(), values_.end(), value,
                              [](const Value& a, const Value& b) { return compare(a, b) < 0; });
}

std::size_t ValueSet::count() const {
    return values_.size();
}
bool ValueSet::empty() const {
    return values_.empty();
}

// Both vectors are sorted by the same order, so comparing them position by position does not
// depend on the order of insertion.
bool operator==(const ValueSet& a, const ValueSet& b) {
    return a.values_ == b.values_;
}

// ---- CodedObject

CodedObject::~CodedObject() = default;
// Hashes by identity. A class whose isEqual accepts two distinct objects has to override this too,
// since Value::hash mixes it in and equal values must hash alike.
std::size_t CodedObject::hash() const {
    return std::hash<const void*>()(this);
}
std::string CodedObject::description() const {
    return "<" + className() + ">";
}

// ---- Value

Value::Value(std::shared_ptr<const CodedObject> object) {
    // A null pointer leaves the storage at its default, so this constructor makes no object value
    // without an object; compare, hash and description dereference the pointer without a test.
    if (object) storage_ = std::move(object);
}

bool Value::isNumber() const {
    const Kind k = kind();
    return k == Kind::Boolean || k == Kind::Integer || k == Kind::UnsignedInteger || k == Kind::Real;
}

// A container qualifies only if everything inside it does, so a single null deep in a nested array
// makes the whole value fail. Empty containers pass.
bool Value::isPropertyList() const {
    switch (kind()) {
        case Kind::Null:
        case Kind::Set:
        case Kind::IndexSet:
        case Kind::Url:
        case Kind::Object:
            return false;
        case Kind::Array:
            return std::all_of(array()->begin(), array()->end(), [](const Value& v) { return v.isPropertyList(); });
        case Kind::Dictionary:
            return std::all_of(dictionary()->begin(), dictionary()->end(),
                               [](const auto& entry) { return entry.second.isPropertyList(); });
        default:
            return true;
    }
}

std::optional<Date> Value::date() const {
    if (const auto* d = std::get_if<Date>(&storage_)) return *d;
    return std::nullopt;
}

std::int64_t Value::int64Value() const {
    switch (kind()) {
        case Kind::Boolean:
            return std::get<bool>(storage_) ? 1 : 0;
        case Kind::Integer:
            return std::get<std::int64_t>(storage_);
        case Kind::UnsignedInteger:
            // Values above INT64_MAX wrap to negative ones: 18446744073709551615 becomes -1.
            return static_cast<std::int64_t>(std::get<std::uint64_t>(storage_));
        case Kind::Real: {
            const double d = std::get<double>(storage_);
            if (std::isnan(d)) return 0;
            // The literal has no exact double and rounds up to 2^63, so >= catches each double too
            // large for the cast below, which would be undefined. What remains is cut towards
            // zero: -2.7 gives -2.
            if (d >= 9223372036854775807.0) return INT64_MAX;
            if (d <= -9223372036854775808.0) return INT64_MIN;
            return static_cast<std::int64_t>(d);
        }
        case Kind::String:
            return leadingInteger<std::int64_t>(*string());
        default:
            return 0;
    }
}

std::uint64_t Value::uint64Value() const {
    switch (kind()) {
        case Kind::UnsignedInteger:
            return std::get<std::uint64_t>(storage_);
        case Kind::Real: {
            const double d = std::get<double>(storage_);
            if (std::isnan(d)) return 0;
            if (d >= 18446744073709551615.0) return UINT64_MAX;
            // Negative reals wrap as negative integers do, so -1.0 gives 18446744073709551615. A
            // direct cast of a negative double to unsigned would be undefined, hence the step
            // through int64, and max keeps that step in range.
            if (d < 0) return static_cast<std::uint64_t>(static_cast<std::int64_t>(std::max(d, -9.2e18)));
            return static_cast<std::uint64_t>(d);
        }
        case Kind::String:
            // Read as unsigned at once, because the way through int64Value would cap the result at
            // INT64_MAX.
            return leadingInteger<std::uint64_t>(*string());
        default:
            return static_cast<std::uint64_t>(int64Value());
    }
}

double Value::doubleValue() const {
    switch (kind()) {
        case Kind::Real:
            return std::get<double>(storage_);
        case Kind::UnsignedInteger:
            return static_cast<double>(std::get<std::uint64_t>(storage_));
        case Kind::String:
            return leadingReal(*string());
        case Kind::Date:
            return std::get<Date>(storage_).secondsSinceReference;
        default:
            return static_cast<double>(int64Value());
    }
}

// Text is decided by the first character after white space, one sign and any zeros: "007" reaches
// 7 and is true, "-0" runs out and is false, "yes" is true and "no" is false. Kinds that are
// neither text nor number are false.
bool Value::boolValue() const {
    if (const auto* s = string()) {
        std::size_t i = 0;
        while (i < s->size() && isSpace((*s)[i])) ++i;
        if (i < s->size() && ((*s)[i] == '+' || (*s)[i] == '-')) ++i;
        while (i < s->size() && (*s)[i] == '0') ++i;
        if (i == s->size()) return false;
        const char c = (*s)[i];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    // Compared as a real, because int64Value would cut 0.5 to zero and make it false.
    if (kind() == Kind::Real) return std::get<double>(storage_) != 0.0;
    return isNumber() && int64Value() != 0;
}

// The result points into the dictionary's own entry, so it must not be kept longer than that
// entry. Null means either that the key is absent or that this value is no dictionary.
const Value* Value::find(std::string_view key) const {
    const auto* d = dictionary();
    if (!d) return nullptr;
    auto at = d->find(key);
    return at == d->end() ? nullptr : &at->second;
}

std::string Value::description() const {
    switch (kind()) {
        case Kind::Null:
            return "<null>";
        case Kind::Boolean:
            return std::get<bool>(storage_) ? "1" : "0";
        case Kind::Integer:
            return std::to_string(std::get<std::int64_t>(storage_));
        case Kind::UnsignedInteger:
            return std::to_string(std::get<std::uint64_t>(storage_));
        case Kind::Real:
            return realText(std::get<double>(storage_));
        case Kind::String:
            return *string();
        case Kind::Data: {
            static constexpr char kHex[] = "0123456789abcdef";
            std::string out = "<";
            const Bytes& bytes = *data();
            // Two digits for each byte, with a space before every fourth byte after the first: the
            // bytes 1 to 6 print as <01020304 0506>.
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                if (i > 0 && i % 4 == 0) out += ' ';
                out += kHex[bytes[i] >> 4];
                out += kHex[bytes[i] & 15];
            }
            return out + ">";
        }
        case Kind::Date:
            return std::get<Date>(storage_).description();
        case Kind::IndexSet: {
            const auto& set = *indexSet();
            std::string out = "[number of indexes: " + std::to_string(set.count()) + " (in " +
                              std::to_string(set.ranges().size()) + " ranges), indexes: (";
            bool first = true;
            // Runs are shown by their first and last index, so 1, 2, 3, 7 prints as 1-3 7, and a
            // single index has no dash.
            for (const auto& range : set.ranges()) {
                if (!first) out += ' ';
                first = false;
                out += std::to_string(range.location);
                if (range.length > 1) out += "-" + std::to_string(range.location + range.length - 1);
            }
            return out + ")]";
        }
        case Kind::Url:
            return url()->text;
        case Kind::Object:
            return (*object())->description();
        case Kind::Array:
        case Kind::Dictionary:
        case Kind::Set: {
            std::string out;
            describe(*this, 0, out, false);
            return out;
        }
    }
    return {};
}

// Returns a negative, zero or positive number. Kinds of different rank are settled by rank alone,
// without a look at the contents.
int compare(const Value& a, const Value& b) {
    const int rankA = kindRank(a.kind()), rankB = kindRank(b.kind());
    if (rankA != rankB) return threeWay(rankA, rankB);
    if (a.isNumber()) return compareNumbers(a, b);
    switch (a.kind()) {
        case Value::Kind::Null:
            return 0;
        case Value::Kind::String:
            return threeWay(*a.string(), *b.string());
        case Value::Kind::Data:
            return threeWay(*a.data(), *b.data());
        case Value::Kind::Date:
            return threeWay(a.date()->secondsSinceReference, b.date()->secondsSinceReference);
        case Value::Kind::Url:
            return threeWay(a.url()->text, b.url()->text);
        case Value::Kind::IndexSet:
            return threeWay(a.indexSet()->indexes(), b.indexSet()->indexes());
        case Value::Kind::Array:
        case Value::Kind::Set: {
            const auto& x = a.isArray() ? *a.array() : a.set()->values();
            const auto& y = b.isArray() ? *b.array() : b.set()->values();
            // The first unequal pair decides; if one list is the start of the other, the shorter
            // comes first, so [1, 2] precedes [1, 2, 0]. Sets hold their elements sorted, so the
            // order of insertion has no effect.
            for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
                if (int c = compare(x[i], y[i])) return c;
            return threeWay(x.size(), y.size());
        }
        case Value::Kind::Dictionary: {
            auto i = a.dictionary()->begin(), j = b.dictionary()->begin();
            // Entries are compared pairwise in iteration order, key before value, and the sizes
            // decide only when one dictionary runs out.
            for (; i != a.dictionary()->end() && j != b.dictionary()->end(); ++i, ++j) {
                if (int c = threeWay(i->first, j->first)) return c;
                if (int c = compare(i->second, j->second)) return c;
            }
            return threeWay(a.dictionary()->size(), b.dictionary()->size());
        }
        case Value::Kind::Object: {
            const CodedObject& x = **a.object();
            const CodedObject& y = **b.object();
            // isEqual comes first, so distinct objects can still be equal. Otherwise the class
            // name decides and then the address, which means that the order of unequal objects of
            // one class can change from run to run.
            if (x.isEqual(y)) return 0;
            if (int c = threeWay(x.className(), y.className())) return c;
            return threeWay(static_cast<const void*>(&x), static_cast<const void*>(&y));
        }
        default:
            return 0;
    }
}

bool operator==(const Value& a, const Value& b) {
    return compare(a, b) == 0;
}

std::size_t Value::hash() const {
    // Equal numbers must hash alike whatever their kind, so a whole number is hashed as an
    // integer: true, 1 and 1.0 all take the int64 path. The constant for NaN follows
    // compareNumbers, which treats all NaNs as equal.
    if (isNumber()) {
        const long double n = numericValue(*this);
        if (std::isnan(n)) return 0x7ff8;
        if (n == std::floor(n) && n >= -9223372036854775808.0L && n < 9223372036854775808.0L)
            return std::hash<std::int64_t>()(static_cast<std::int64_t>(n));
        // Whole numbers from 2^63 up to 2^64 no longer fit int64 but may be held as unsigned or
        // real, so both kinds meet here.
        if (n == std::floor(n) && n >= 0 && n < 18446744073709551616.0L)
            return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(n));
        return std::hash<double>()(static_cast<double>(n));
    }
    std::size_t seed = static_cast<std::size_t>(kindRank(kind()));
    switch (kind()) {
        case Kind::String:
            return mix(seed, std::hash<std::string>()(*string()));
        case Kind::Data:
            return mix(seed, std::hash<std::string_view>()(
                                 std::string_view(reinterpret_cast<const char*>(data()->data()), data()->size())));
        case Kind::Date:
            return mix(seed, std::hash<double>()(date()->secondsSinceReference));
        case Kind::Url:
            return mix(seed, std::hash<std::string>()(url()->text));
        case Kind::IndexSet:
            for (auto index : indexSet()->indexes()) seed = mix(seed, index);
            return seed;
        case Kind::Array:
            for (const auto& item : *array()) seed = mix(seed, item.hash());
            return seed;
        case Kind::Set:
            // The elements are mixed in sorted order, so equal sets give equal hashes however they
            // were filled.
            for (const auto& item : set()->values()) seed = mix(seed, item.hash());
            return seed;
        case Kind::Dictionary:
            for (const auto& [key, value] : *dictionary())
                seed = mix(mix(seed, std::hash<std::string>()(key)), value.hash());
            return seed;
        case Kind::Object:
            return mix(seed, (*object())->hash());
        default:
            return seed;
    }
}

std::string_view kindName(Value::Kind kind) {
    // Indexed by the enumerator's number, so the names have to stay in the order of Value::Kind,
    // and a new kind needs its name at the matching place.
    static constexpr std::string_view kNames[] = {"null", "boolean", "integer", "unsigned integer", "real", "text",
                                                  "data", "date",    "array",   "dictionary",       "set",  "index set",
                                                  "URL",  "object"};
    return kNames[static_cast<std::size_t>(kind)];
}

}  // namespace corvane
