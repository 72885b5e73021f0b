// XML property lists: read with expat, which hands us elements one by one (so nesting costs no stack
// of ours), after a quicker scan of the plain form that most writers produce; written by hand into
// one buffer.

#include "Platform/ByteSink.h"
#include "Platform/PropertyListCodec.h"

#include <expat.h>

#include <array>
#include <charconv>
#include <cstring>
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace corvane::plist {
namespace {

// ---- Reading

enum class Element : std::uint8_t { None, Plist, Dict, Array, Key, String, Integer, Real, Date, Data, True, False };

Element elementOf(std::string_view name) {
    if (name.empty()) return Element::None;
    switch (name[0]) {
        case 'k':
            return name == "key" ? Element::Key : Element::None;
        case 's':
            return name == "string" ? Element::String : Element::None;
        case 'i':
            return name == "integer" ? Element::Integer : Element::None;
        case 'r':
            return name == "real" ? Element::Real : Element::None;
        case 'd':
            if (name == "dict") return Element::Dict;
            if (name == "date") return Element::Date;
            return name == "data" ? Element::Data : Element::None;
        case 'a':
            return name == "array" ? Element::Array : Element::None;
        case 't':
            return name == "true" ? Element::True : Element::None;
        case 'f':
            return name == "false" ? Element::False : Element::None;
        case 'p':
            return name == "plist" ? Element::Plist : Element::None;
        default:
            return Element::None;
    }
}

bool isXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isXmlSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isXmlSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<Value> parseInteger(std::string_view text) {
    std::string_view s = trimmed(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    if (!negative) return Value(magnitude);
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return Value(static_cast<std::int64_t>(0 - magnitude));
}

std::optional<double> parseReal(std::string_view text) {
    std::string_view s = trimmed(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the range of doubles: other readers, Python's among them, give infinity or zero too.
        d = std::strtod(std::string(s).c_str(), nullptr);
    } else if (ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -d : d;
}

/// Builds the value from the elements and texts that a tokenizer reports, checking that they form a
/// property list. The first fault is kept; the tokenizer stops on it.
class ValueBuilder {
public:
    explicit ValueBuilder(const PropertyListLimits& limits) : limits_(limits) {}

    bool failed() const { return error_.has_value(); }
    const std::string& error() const { return *error_; }
    void stop(std::string reason) {
        if (!error_) error_ = std::move(reason);
    }

    /// Whether a leaf element (a key, a text, a number...) is open: then text belongs to it.
    bool inLeaf() const { return leaf_ != Element::None; }
    /// The open leaf's text so far, for the tokenizer to append to.
    std::string& leafText() { return text_; }
    /// Text outside a leaf: only white space may stand there.
    void space(std::string_view s) {
        for (char c : s) {
            if (!isXmlSpace(c)) return stop("text outside a value");
        }
    }

    /// `name` is the element's name as written, for the message when it is refused.
    void start(Element element, std::string_view name) {
        if (leaf_ != Element::None) return stop("an element inside <" + std::string(name) + ">");
        switch (element) {
            case Element::None:
                return stop("unknown element <" + std::string(name) + ">");
            case Element::Plist:
                if (plistSeen_ || !stack_.empty() || root_) return stop("misplaced <plist>");
                plistSeen_ = true;
                return;
            case Element::Key:
                if (stack_.empty() || stack_.back().element != Element::Dict || stack_.back().hasKey) {
                    return stop("misplaced <key>");
                }
                break;
            default:
                if (!canTakeValue()) return stop("a value without a key, or more than one root value");
                break;
        }
        if (element == Element::Dict || element == Element::Array) {
            if (stack_.size() >= limits_.maxDepth) return stop("nested too deeply");
            Frame& frame = stack_.emplace_back();
            frame.element = element;
            frame.value = element == Element::Dict ? Value(Dictionary{}) : Value(Array{});
            return;
        }
        leaf_ = element;
        text_.clear();
    }

    void end() {
        if (leaf_ == Element::None) {
            if (stack_.empty()) return;  // </plist>
            Frame frame = std::move(stack_.back());
            stack_.pop_back();
            if (frame.hasKey) return stop("a key without a value");
            return deliver(std::move(frame.value));
        }
        const Element leaf = leaf_;
        leaf_ = Element::None;
        switch (leaf) {
            case Element::Key:
                stack_.back().key = std::move(text_);
                stack_.back().hasKey = true;
                text_.clear();
                return;
            case Element::String:
                return deliver(Value(std::move(text_)));
            case Element::Integer: {
                auto n = parseInteger(text_);
                if (!n) return stop("bad <integer> " + text_.substr(0, 40));
                return deliver(std::move(*n));
            }
            case Element::Real: {
                auto d = parseReal(text_);
                if (!d) return stop("bad <real> " + text_.substr(0, 40));
                return deliver(Value(*d));
            }
            case Element::Date: {
                auto d = parseIsoDate(trimmed(text_));
                if (!d) return stop("bad <date> " + text_.substr(0, 40));
                return deliver(Value(*d));
            }
            case Element::Data: {
                auto b = decodeBase64(text_);
                if (!b) return stop("bad base64 in <data>");
                return deliver(Value(std::move(*b)));
            }
            case Element::True:
            case Element::False:
                if (!trimmed(text_).empty()) return stop("text inside a boolean");
                return deliver(Value(leaf == Element::True));
            default:
                return stop("unexpected element end");
        }
    }

    /// The value once the document has ended, or the reason there is none.
    Result<Value> finish() {
        if (error_) return fail(readError(*error_));
        if (!root_) return fail(readError("no value in the property list"));
        return std::move(*root_);
    }

private:
    struct Frame {
        Element element;
        Value value;
        std::string key;
        bool hasKey = false;
    };

    const PropertyListLimits& limits_;
    std::vector<Frame> stack_;
    std::optional<Value> root_;
    Element leaf_ = Element::None;
    std::string text_;
    bool plistSeen_ = false;
    std::size_t produced_ = 0;
    std::optional<std::string> error_;

    bool canTakeValue() const {
        if (stack_.empty()) return !root_;
        const Frame& top = stack_.back();
        return top.element == Element::Array || top.hasKey;
    }

    void deliver(Value&& value) {
        if (++produced_ > limits_.maxObjects) return stop("too many objects");
        if (stack_.empty()) {
            root_ = std::move(value);
            return;
        }
        Frame& top = stack_.back();
        if (top.element == Element::Array) {
            top.value.array()->push_back(std::move(value));
            return;
        }
        // Keys mostly come sorted: the hint at the end makes those inserts cheap. A repeated key
        // leaves `value` untouched, and then the last one wins.
        Dictionary& entries = *top.value.dictionary();
        const std::size_t before = entries.size();
        auto at = entries.try_emplace(entries.end(), std::move(top.key), std::move(value));
        if (entries.size() == before) at->second = std::move(value);
        top.key.clear();
        top.hasKey = false;
    }
};

/// Any XML, in any encoding expat knows, with the document type's declarations refused: entities
/// declared there could make a few bytes into gigabytes or read other files.
class ExpatReader {
public:
    explicit ExpatReader(const PropertyListLimits& limits) : builder_(limits) {}

    Result<Value> read(std::span<const std::uint8_t> bytes) {
        std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr), XML_ParserFree);
        if (!parser) return fail(readError("out of memory"));
        parser_ = parser.get();
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &ExpatReader::onStart, &ExpatReader::onEnd);
        XML_SetCharacterDataHandler(parser_, &ExpatReader::onText);
        XML_SetStartDoctypeDeclHandler(parser_, &ExpatReader::onDoctype);
        XML_SetEntityDeclHandler(parser_, &ExpatReader::onEntity);
        XML_SetSkippedEntityHandler(parser_, &ExpatReader::onSkippedEntity);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);

        // In one call: expat then parses straight from the input (more calls copy it, and cost more).
        const char* p = reinterpret_cast<const char*>(bytes.data());
        std::size_t left = bytes.size();
        do {
            const std::size_t piece = std::min<std::size_t>(left, INT_MAX / 2);
            left -= piece;
            if (XML_Parse(parser_, p, static_cast<int>(piece), left == 0 ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
                if (builder_.failed()) return fail(readError(builder_.error()));
                return fail(readError(std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + " at line " +
                                      std::to_string(XML_GetCurrentLineNumber(parser_))));
            }
            p += piece;
        } while (left > 0);
        return builder_.finish();
    }

private:
    ValueBuilder builder_;
    XML_Parser parser_ = nullptr;

    void stopOnFault() {
        if (builder_.failed()) XML_StopParser(parser_, XML_FALSE);
    }

    // After a stop, expat may still report what it had in hand: the handlers then do nothing.
    static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** /*attributes*/) {
        auto* reader = static_cast<ExpatReader*>(self);
        if (reader->builder_.failed()) return;
        reader->builder_.start(elementOf(name), name);
        reader->stopOnFault();
    }
    static void XMLCALL onEnd(void* self, const XML_Char* /*name*/) {
        auto* reader = static_cast<ExpatReader*>(self);
        if (reader->builder_.failed()) return;
        reader->builder_.end();
        reader->stopOnFault();
    }
    static void XMLCALL onText(void* self, const XML_Char* s, int length) {
        auto* reader = static_cast<ExpatReader*>(self);
        if (reader->builder_.failed()) return;
        if (reader->builder_.inLeaf()) {
            reader->builder_.leafText().append(s, static_cast<std::size_t>(length));
            return;
        }
        reader->builder_.space({s, static_cast<std::size_t>(length)});
        reader->stopOnFault();
    }
    void refuse(std::string reason) {
        builder_.stop(std::move(reason));
        stopOnFault();
    }
    static void XMLCALL onDoctype(void* self, const XML_Char* /*name*/, const XML_Char* /*system*/,
                                  const XML_Char* /*public*/, int hasInternalSubset) {
        if (hasInternalSubset) static_cast<ExpatReader*>(self)->refuse("a document type with declarations of its own");
    }
    static void XMLCALL onEntity(void* self, const XML_Char* /*name*/, int /*parameter*/, const XML_Char* /*value*/,
                                 int /*length*/, const XML_Char* /*base*/, const XML_Char* /*system*/,
                                 const XML_Char* /*public*/, const XML_Char* /*notation*/) {
        static_cast<ExpatReader*>(self)->refuse("an entity declaration");
    }
    static void XMLCALL onSkippedEntity(void* self, const XML_Char* name, int /*parameter*/) {
        static_cast<ExpatReader*>(self)->refuse("an undefined entity &" + std::string(name) + ";");
    }
};

/// The plain form that writers produce, read straight from the buffer: UTF-8 with at most the usual
/// declaration and document type, no comments, sections, processing instructions or entities but
/// the predefined and numeric ones, no carriage returns in texts, an attribute at most per element.
/// Everything it takes is well-formed XML that expat reads to the same events. Whatever lies outside
/// that form, and every fault, it leaves to expat: scan() answers false and expat reads the input
/// again, so what is accepted and every message stay expat's.
class PlainXmlScanner {
public:
    PlainXmlScanner(std::span<const std::uint8_t> bytes, ValueBuilder& builder)
        : p_(reinterpret_cast<const char*>(bytes.data())), end_(p_ + bytes.size()), builder_(builder) {}

    bool scan() {
        skip("\xEF\xBB\xBF");
        if (at("<?") && !skip(kDeclaration) && !skip(kBareDeclaration) && !skip(kLowerCaseDeclaration)) return false;
        if (!skipSpace()) return false;
        if (at("<!") && (!skip(kDoctype) || !skipSpace())) return false;
        if (!content()) return false;
        return skipSpace() && p_ == end_ && !builder_.failed();
    }

private:
    static constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    static constexpr std::string_view kLowerCaseDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    static constexpr std::string_view kBareDeclaration = "<?xml version=\"1.0\"?>";
    static constexpr std::string_view kDoctype =
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">";

    const char* p_;
    const char* const end_;
    ValueBuilder& builder_;
    std::vector<Element> open_;

    bool at(std::string_view s) const {
        return static_cast<std::size_t>(end_ - p_) >= s.size() && std::memcmp(p_, s.data(), s.size()) == 0;
    }
    bool skip(std::string_view s) {
        if (!at(s)) return false;
        p_ += s.size();
        return true;
    }
    /// Skips white space; true if it ends at markup or the end (any other text is a fault here).
    bool skipSpace() {
        while (p_ != end_ && isXmlSpace(*p_)) ++p_;
        return p_ == end_ || *p_ == '<';
    }
    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isNameChar(char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.'; }

    /// The root element and all it holds, from its '<' on: elements within are read in a loop, not
    /// by recursion, with their end tags checked against `open_`.
    bool content() {
        for (;;) {
            if (p_ == end_ || *p_ != '<' || end_ - p_ < 2) return false;
            if (p_[1] == '/') {
                if (open_.empty() || !endTag(open_.back())) return false;
                open_.pop_back();
                builder_.end();
            } else {
                if (p_[1] == '!' || p_[1] == '?') return false;
                if (!startTag()) return false;
            }
            if (builder_.failed()) return false;
            if (open_.empty()) return true;
            if (p_ != end_ && *p_ != '<' && !text()) return false;
        }
    }

    bool startTag() {
        ++p_;
        const char* name = p_;
        while (p_ != end_ && *p_ >= 'a' && *p_ <= 'z') ++p_;
        const Element element = elementOf({name, static_cast<std::size_t>(p_ - name)});
        if (element == Element::None) return false;
        int attributes = 0;
        for (;;) {
            const char* before = p_;
            while (p_ != end_ && isXmlSpace(*p_)) ++p_;
            if (p_ == end_) return false;
            if (*p_ == '>' || *p_ == '/') {
                const bool empty = *p_ == '/';
                if (empty && (end_ - p_ < 2 || p_[1] != '>')) return false;
                p_ += empty ? 2 : 1;
                builder_.start(element, {});
                if (empty) {
                    builder_.end();
                } else {
                    open_.push_back(element);
                }
                return true;
            }
            if (p_ == before || ++attributes > 1 || !isLetter(*p_)) return false;
            while (p_ != end_ && isNameChar(*p_)) ++p_;
            if (end_ - p_ < 2 || *p_ != '=' || (p_[1] != '"' && p_[1] != '\'')) return false;
            const char quote = p_[1];
            for (p_ += 2; p_ != end_ && *p_ != quote; ++p_) {
                if (*p_ < 0x20 || *p_ > 0x7E || *p_ == '<' || *p_ == '&') return false;
            }
            if (p_ == end_) return false;
            ++p_;
        }
    }

    bool endTag(Element expected) {
        p_ += 2;
        const char* name = p_;
        while (p_ != end_ && *p_ >= 'a' && *p_ <= 'z') ++p_;
        if (elementOf({name, static_cast<std::size_t>(p_ - name)}) != expected) return false;
        while (p_ != end_ && isXmlSpace(*p_)) ++p_;
        if (p_ == end_ || *p_ != '>') return false;
        ++p_;
        return true;
    }

    /// Text up to the next markup: a leaf's, decoded into it, or white space between elements.
    bool text() {
        if (!builder_.inLeaf()) return skipSpace();
        std::string& out = builder_.leafText();
        const char* run = p_;
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c >= 0x20 && c < 0x7F && c != '<' && c != '&' && c != ']') {
                ++p_;
                continue;
            }
            if (c == '\t' || c == '\n') {
                ++p_;
            } else if (c == ']') {
                if (end_ - p_ >= 3 && p_[1] == ']' && p_[2] == '>') return false;
                ++p_;
            } else if (c == '<') {
                break;
            } else if (c == '&') {
                out.append(run, p_);
                if (!reference(out)) return false;
                run = p_;
            } else if (c >= 0x80) {
                // Ill-formed UTF-8 and U+FFFE, U+FFFF are no XML; the C1 controls are left to expat.
                const auto* q = reinterpret_cast<const unsigned char*>(p_);
                const std::uint32_t code = decodeUtf8(q, reinterpret_cast<const unsigned char*>(end_));
                if (code < 0xA0 || code == 0xFFFE || code == 0xFFFF || code > 0x10FFFF) return false;
                p_ = reinterpret_cast<const char*>(q);
            } else {
                return false;  // carriage returns, other controls, stray continuation bytes
            }
        }
        out.append(run, p_);
        return true;
    }

    /// A predefined entity or a character reference, from its '&' on.
    bool reference(std::string& out) {
        const char* semicolon = static_cast<const char*>(std::memchr(p_, ';', std::min<std::ptrdiff_t>(end_ - p_, 12)));
        if (!semicolon) return false;
        const std::string_view name(p_ + 1, static_cast<std::size_t>(semicolon - p_ - 1));
        p_ = semicolon + 1;
        static constexpr std::pair<std::string_view, char> kPredefined[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& [entity, c] : kPredefined) {
            if (name == entity) {
                out += c;
                return true;
            }
        }
        if (name.size() < 2 || name[0] != '#') return false;
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        std::uint32_t code = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return false;
        const bool isChar = code == '\t' || code == '\n' || code == '\r' || (code >= 0x20 && code <= 0xD7FF) ||
                            (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
        if (!isChar) return false;
        appendUtf8(out, code);
        return true;
    }
};

// ---- Writing

constexpr std::string_view kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
constexpr std::string_view kXmlTail = "</plist>\n";

/// What a byte of a text needs in XML: nothing, an entity, refusal (most control characters cannot
/// be written in XML 1.0 at all), or a look at what follows (0xEF may begin U+FFFE or U+FFFF).
enum : std::uint8_t { kPlain, kEntity, kRefused, kLook };

constexpr std::array<std::uint8_t, 256> makeEscapes() {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = kRefused;
    table['\t'] = table['\n'] = kPlain;
    table['\r'] = table['&'] = table['<'] = table['>'] = kEntity;
    table[0xEF] = kLook;
    return table;
}
constexpr auto kEscapes = makeEscapes();

std::string_view entityFor(char c) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        default:
            return "&#13;";
    }
}

/// A tag of at most 16 bytes, copied with one fixed-size move (the writer reserves the slack).
struct Tag {
    constexpr Tag() = default;
    consteval Tag(const char* s) {  // NOLINT(google-explicit-constructor): written as literals
        while (s[size] != '\0') {
            text[size] = s[size];
            ++size;
        }
    }
    char text[16] = {};
    std::uint8_t size = 0;
};
constexpr std::size_t kSlack = 16;

/// True when `text` is ASCII with nothing to escape or refuse: checked eight bytes at a time.
bool isPlainAscii(std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    auto hasByte = [&](std::uint64_t v, std::uint8_t b) { return hasZero(v ^ (kOnes * b)); };
    const char* p = text.data();
    std::size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        const std::uint64_t below = (w - kOnes * 0x20) & ~w & kHighs;  // a byte under 0x20
        if ((w & kHighs) | below | hasByte(w, '&') | hasByte(w, '<') | hasByte(w, '>')) return false;
    }
    for (; n > 0; ++p, --n) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80 || kEscapes[c] != kPlain || c == '\t' || c == '\n') return false;
    }
    return true;
}

/// Texts longer than this are escaped piece by piece rather than into one reserved stretch.
constexpr std::size_t kLongText = 4096;

class XmlWriter {
public:
    explicit XmlWriter(const WriteOptions& options) : options_(options) {}

    Result<Bytes> write(const Value& root) {
        out_.put(kXmlHead);
        if (!put(root, 0)) return fail(writeError(error_.value_or("unwritable value")));
        out_.put(kXmlTail);
        return out_.finish();
    }

private:
    const WriteOptions& options_;
    ByteSink out_{4096};
    std::optional<std::string> error_;

    bool bad(std::string reason) {
        if (!error_) error_ = std::move(reason);
        return false;
    }

    static std::uint8_t* copy(std::uint8_t* p, const Tag& tag) {
        std::memcpy(p, tag.text, sizeof tag.text);
        return p + tag.size;
    }

    static std::uint8_t* copy(std::uint8_t* p, std::string_view s) {
        if (s.empty()) return p;  // an empty view may have no data pointer at all
        std::memcpy(p, s.data(), s.size());
        return p + s.size();
    }

    /// One line: indentation, `open`, `raw` as it is, `close`; one check for room.
    void putRaw(std::size_t depth, const Tag& open, std::string_view raw = {}, const Tag& close = {}) {
        std::uint8_t* const start = out_.room(depth + raw.size() + 3 * kSlack);
        std::uint8_t* p = start;
        indent(p, depth);
        p = copy(copy(copy(p, open), raw), close);
        out_.commit(static_cast<std::size_t>(p - start));
    }

    /// Where `text` cannot be written in XML, the reason; checks what kLook marks.
    static bool refused(std::string_view text, std::size_t i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (kEscapes[c] == kRefused) return true;
        // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are no XML characters either.
        return c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
               (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE;
    }

    /// One line holding a text: indentation, `open`, the escaped text, `close`.
    /// Tabs eight at a time, in the slack that every line reserves.
    static void indent(std::uint8_t*& p, std::size_t depth) {
        for (;;) {
            std::memcpy(p, "\t\t\t\t\t\t\t\t", 8);
            if (depth <= 8) {
                p += depth;
                return;
            }
            p += 8;
            depth -= 8;
        }
    }

    bool putText(std::size_t depth, const Tag& open, std::string_view text, const Tag& close) {
        if (isPlainAscii(text)) {
            putRaw(depth, open, text, close);
            return true;
        }
        if (!isValidUtf8(text)) return bad("a text is not valid UTF-8");
        if (text.size() > kLongText) return putLongText(depth, open, text, close);
        std::uint8_t* const start = out_.room(depth + 5 * text.size() + 3 * kSlack);
        std::uint8_t* p = start;
        indent(p, depth);
        p = copy(p, open);
        std::size_t plain = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::uint8_t kind = kEscapes[static_cast<unsigned char>(text[i])];
            if (kind == kPlain) continue;
            if (kind != kEntity) {
                if (refused(text, i)) return bad("a text holds a character that XML cannot carry");
                continue;
            }
            p = copy(copy(p, text.substr(plain, i - plain)), entityFor(text[i]));
            plain = i + 1;
        }
        p = copy(copy(p, text.substr(plain)), close);
        out_.commit(static_cast<std::size_t>(p - start));
        return true;
    }

    bool putLongText(std::size_t depth, const Tag& open, std::string_view text, const Tag& close) {
        putRaw(depth, open);
        std::size_t plain = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::uint8_t kind = kEscapes[static_cast<unsigned char>(text[i])];
            if (kind == kPlain) continue;
            if (kind != kEntity) {
                if (refused(text, i)) return bad("a text holds a character that XML cannot carry");
                continue;
            }
            out_.put(text.substr(plain, i - plain));
            out_.put(entityFor(text[i]));
            plain = i + 1;
        }
        out_.put(text.substr(plain));
        out_.put(close.text, close.size);
        return true;
    }

    template <class Number>
    void putNumber(std::size_t depth, const Tag& open, Number n, const Tag& close) {
        char buffer[64];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
        (void)ec;
        putRaw(depth, open, std::string_view(buffer, static_cast<std::size_t>(end - buffer)), close);
    }

    void putReal(std::size_t depth, double d) {
        if (std::isnan(d)) return putRaw(depth, "<real>", "nan", "</real>\n");
        if (std::isinf(d)) return putRaw(depth, "<real>", d < 0 ? "-infinity" : "+infinity", "</real>\n");
        char buffer[32];
        const std::size_t length = formatReal(d, buffer);
        putRaw(depth, "<real>", std::string_view(buffer, length), "</real>\n");
    }

    void putData(std::size_t depth, const Bytes& bytes) {
        constexpr Tag open = "<data>", close = "</data>\n";
        const std::size_t encoded = base64Length(bytes.size());
        std::uint8_t* const start = out_.room(depth + encoded + 3 * kSlack);
        std::uint8_t* p = start;
        indent(p, depth);
        p = copy(p, open);
        p += encodeBase64(bytes, reinterpret_cast<char*>(p));
        p = copy(p, close);
        out_.commit(static_cast<std::size_t>(p - start));
    }

    bool put(const Value& v, std::size_t depth) {
        switch (v.kind()) {
            case Value::Kind::Boolean:
                if (v.boolValue()) {
                    putRaw(depth, "<true/>\n");
                } else {
                    putRaw(depth, "<false/>\n");
                }
                return true;
            case Value::Kind::Integer:
                putNumber(depth, "<integer>", v.int64Value(), "</integer>\n");
                return true;
            case Value::Kind::UnsignedInteger:
                putNumber(depth, "<integer>", v.uint64Value(), "</integer>\n");
                return true;
            case Value::Kind::Real:
                putReal(depth, v.doubleValue());
                return true;
            case Value::Kind::String:
                return putText(depth, "<string>", *v.string(), "</string>\n");
            case Value::Kind::Date: {
                auto text = formatIsoDate(*v.date());
                if (!text) return bad("a date beyond the years an XML property list can write");
                putRaw(depth, "<date>", *text, "</date>\n");
                return true;
            }
            case Value::Kind::Data:
                putData(depth, *v.data());
                return true;
            case Value::Kind::Array: {
                const Array& items = *v.array();
                if (items.empty()) {
                    putRaw(depth, "<array/>\n");
                    return true;
                }
                if (depth >= options_.maxDepth) return bad("nested too deeply");
                putRaw(depth, "<array>\n");
                for (const Value& item : items) {
                    if (!put(item, depth + 1)) return false;
                }
                putRaw(depth, "</array>\n");
                return true;
            }
            case Value::Kind::Dictionary: {
                const Dictionary& entries = *v.dictionary();
                if (entries.empty()) {
                    putRaw(depth, "<dict/>\n");
                    return true;
                }
                if (depth >= options_.maxDepth) return bad("nested too deeply");
                putRaw(depth, "<dict>\n");
                for (const auto& [key, value] : entries) {
                    if (!putText(depth + 1, "<key>", key, "</key>\n")) return false;
                    if (!put(value, depth + 1)) return false;
                }
                putRaw(depth, "</dict>\n");
                return true;
            }
            default:
                return bad(std::string("a ") + std::string(kindName(v.kind())) + " has no property-list form");
        }
    }
};

}  // namespace

Result<Value> readXml(std::span<const std::uint8_t> bytes, const PropertyListLimits& limits) {
    ValueBuilder builder(limits);
    if (PlainXmlScanner(bytes, builder).scan()) {
        if (auto value = builder.finish()) return value;
    }
    return readXmlWithExpat(bytes, limits);
}

Result<Value> readXmlWithExpat(std::span<const std::uint8_t> bytes, const PropertyListLimits& limits) {
    return ExpatReader(limits).read(bytes);
}

Result<Bytes> writeXml(const Value& value, const WriteOptions& options) {
    return XmlWriter(options).write(value);
}

}  // namespace corvane::plist
