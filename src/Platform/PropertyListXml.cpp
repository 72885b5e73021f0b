// XML property lists: read with expat, which hands us elements one by one (so nesting costs no stack
// of ours), and written by hand into one buffer.

#include "Platform/ByteSink.h"
#include "Platform/PropertyListCodec.h"

#include <expat.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <memory>

namespace corvane::plist {
namespace {

// ---- Reading

enum class Element : std::uint8_t { None, Plist, Dict, Array, Key, String, Integer, Real, Date, Data, True, False };

Element elementOf(const char* name) {
    const std::string_view n(name);
    switch (n.size()) {
        case 3:
            if (n == "key") return Element::Key;
            break;
        case 4:
            if (n == "dict") return Element::Dict;
            if (n == "real") return Element::Real;
            if (n == "date") return Element::Date;
            if (n == "data") return Element::Data;
            if (n == "true") return Element::True;
            break;
        case 5:
            if (n == "array") return Element::Array;
            if (n == "plist") return Element::Plist;
            if (n == "false") return Element::False;
            break;
        case 6:
            if (n == "string") return Element::String;
            break;
        case 7:
            if (n == "integer") return Element::Integer;
            break;
        default:
            break;
    }
    return Element::None;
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
        // Beyond the range of doubles: Apple's reader and Python's give infinity or zero too.
        d = std::strtod(std::string(s).c_str(), nullptr);
    } else if (ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -d : d;
}

class XmlReader {
public:
    XmlReader(const PropertyListLimits& limits) : limits_(limits) {}

    Result<Value> read(std::span<const std::uint8_t> bytes) {
        std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr), XML_ParserFree);
        if (!parser) return fail(readError("out of memory"));
        parser_ = parser.get();
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &XmlReader::onStart, &XmlReader::onEnd);
        XML_SetCharacterDataHandler(parser_, &XmlReader::onText);
        XML_SetStartDoctypeDeclHandler(parser_, &XmlReader::onDoctype);
        XML_SetEntityDeclHandler(parser_, &XmlReader::onEntity);
        XML_SetSkippedEntityHandler(parser_, &XmlReader::onSkippedEntity);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);

        const char* p = reinterpret_cast<const char*>(bytes.data());
        std::size_t left = bytes.size();
        do {
            const int chunk = static_cast<int>(std::min<std::size_t>(left, INT_MAX / 2));
            left -= static_cast<std::size_t>(chunk);
            if (XML_Parse(parser_, p, chunk, left == 0 ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
                if (error_) return fail(readError(*error_));
                return fail(readError(std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + " at line " +
                                      std::to_string(XML_GetCurrentLineNumber(parser_))));
            }
            p += chunk;
        } while (left > 0);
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
    XML_Parser parser_ = nullptr;
    std::vector<Frame> stack_;
    std::optional<Value> root_;
    Element leaf_ = Element::None;
    std::string text_;
    bool plistOpen_ = false;
    bool plistSeen_ = false;
    std::size_t produced_ = 0;
    std::optional<std::string> error_;

    void stop(std::string reason) {
        if (!error_) error_ = std::move(reason);
        XML_StopParser(parser_, XML_FALSE);
    }

    bool canTakeValue() const {
        if (stack_.empty()) return !root_;
        const Frame& top = stack_.back();
        return top.element == Element::Array || top.hasKey;
    }

    void deliver(Value value) {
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
        Dictionary& entries = *top.value.dictionary();
        if (entries.empty() || entries.rbegin()->first < top.key) {
            entries.emplace_hint(entries.end(), std::move(top.key), std::move(value));
        } else {
            entries.insert_or_assign(std::move(top.key), std::move(value));  // the last one wins
        }
        top.key.clear();
        top.hasKey = false;
    }

    void start(const char* name) {
        if (leaf_ != Element::None) return stop("an element inside <" + std::string(name) + ">");
        const Element element = elementOf(name);
        switch (element) {
            case Element::None:
                return stop("unknown element <" + std::string(name) + ">");
            case Element::Plist:
                if (plistSeen_ || !stack_.empty() || root_) return stop("misplaced <plist>");
                plistSeen_ = plistOpen_ = true;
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
            if (stack_.empty()) {
                plistOpen_ = false;  // </plist>
                return;
            }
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

    void text(const char* s, int length) {
        if (leaf_ != Element::None) {
            text_.append(s, static_cast<std::size_t>(length));
            return;
        }
        for (int i = 0; i < length; ++i) {
            if (!isXmlSpace(s[i])) return stop("text outside a value");
        }
    }

    // After a stop, expat may still report what it had in hand: the handlers then do nothing.
    static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** /*attributes*/) {
        auto* reader = static_cast<XmlReader*>(self);
        if (!reader->error_) reader->start(name);
    }
    static void XMLCALL onEnd(void* self, const XML_Char* /*name*/) {
        auto* reader = static_cast<XmlReader*>(self);
        if (!reader->error_) reader->end();
    }
    static void XMLCALL onText(void* self, const XML_Char* s, int length) {
        auto* reader = static_cast<XmlReader*>(self);
        if (!reader->error_) reader->text(s, length);
    }
    static void XMLCALL onDoctype(void* self, const XML_Char* /*name*/, const XML_Char* /*system*/,
                                  const XML_Char* /*public*/, int hasInternalSubset) {
        if (hasInternalSubset) static_cast<XmlReader*>(self)->stop("a document type with declarations of its own");
    }
    static void XMLCALL onEntity(void* self, const XML_Char* /*name*/, int /*parameter*/, const XML_Char* /*value*/,
                                 int /*length*/, const XML_Char* /*base*/, const XML_Char* /*system*/,
                                 const XML_Char* /*public*/, const XML_Char* /*notation*/) {
        static_cast<XmlReader*>(self)->stop("an entity declaration");
    }
    static void XMLCALL onSkippedEntity(void* self, const XML_Char* name, int /*parameter*/) {
        static_cast<XmlReader*>(self)->stop("an undefined entity &" + std::string(name) + ";");
    }
};

// ---- Writing

constexpr std::string_view kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
constexpr std::string_view kXmlTail = "</plist>\n";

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
    ByteSink out_{64 * 1024};
    std::optional<std::string> error_;
    std::string scratch_;

    bool bad(std::string reason) {
        if (!error_) error_ = std::move(reason);
        return false;
    }

    void indent(std::size_t depth) {
        std::uint8_t* p = out_.room(depth);
        std::memset(p, '\t', depth);
        out_.commit(depth);
    }

    /// A text as XML character data. XML 1.0 cannot carry most control characters at all.
    bool putEscaped(std::string_view text) {
        std::size_t plain = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            const char* entity = nullptr;
            switch (c) {
                case '&':
                    entity = "&amp;";
                    break;
                case '<':
                    entity = "&lt;";
                    break;
                case '>':
                    entity = "&gt;";
                    break;
                case '\r':
                    entity = "&#13;";
                    break;
                case 0xEF:  // U+FFFE and U+FFFF are not XML characters either
                    if (i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
                        return bad("a text holds U+FFFE or U+FFFF, which XML cannot carry");
                    }
                    continue;
                default:
                    if (c < 0x20 && c != '\t' && c != '\n') {
                        return bad("a text holds a control character, which XML cannot carry");
                    }
                    continue;
            }
            out_.put(text.substr(plain, i - plain));
            out_.put(std::string_view(entity));
            plain = i + 1;
        }
        out_.put(text.substr(plain));
        return true;
    }

    bool putText(std::string_view open, std::string_view text, std::string_view close) {
        if (!isValidUtf8(text)) return bad("a text is not valid UTF-8");
        out_.put(open);
        if (!putEscaped(text)) return false;
        out_.put(close);
        return true;
    }

    void putReal(double d) {
        out_.put(std::string_view("<real>"));
        if (std::isnan(d)) {
            out_.put(std::string_view("nan"));
        } else if (std::isinf(d)) {
            out_.put(std::string_view(d < 0 ? "-infinity" : "+infinity"));
        } else {
            char buffer[64];
            auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
            (void)ec;
            out_.put(buffer, static_cast<std::size_t>(end - buffer));
        }
        out_.put(std::string_view("</real>\n"));
    }

    template <class Integer>
    void putInteger(Integer n) {
        char buffer[32];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
        (void)ec;
        out_.put(std::string_view("<integer>"));
        out_.put(buffer, static_cast<std::size_t>(end - buffer));
        out_.put(std::string_view("</integer>\n"));
    }

    bool put(const Value& v, std::size_t depth) {
        indent(depth);
        switch (v.kind()) {
            case Value::Kind::Boolean:
                out_.put(std::string_view(v.boolValue() ? "<true/>\n" : "<false/>\n"));
                return true;
            case Value::Kind::Integer:
                putInteger(v.int64Value());
                return true;
            case Value::Kind::UnsignedInteger:
                putInteger(v.uint64Value());
                return true;
            case Value::Kind::Real:
                putReal(v.doubleValue());
                return true;
            case Value::Kind::String:
                return putText("<string>", *v.string(), "</string>\n");
            case Value::Kind::Date: {
                auto text = formatIsoDate(*v.date());
                if (!text) return bad("a date beyond the years an XML property list can write");
                out_.put(std::string_view("<date>"));
                out_.put(*text);
                out_.put(std::string_view("</date>\n"));
                return true;
            }
            case Value::Kind::Data:
                scratch_.clear();
                appendBase64(scratch_, *v.data());
                out_.put(std::string_view("<data>"));
                out_.put(scratch_);
                out_.put(std::string_view("</data>\n"));
                return true;
            case Value::Kind::Array: {
                const Array& items = *v.array();
                if (items.empty()) {
                    out_.put(std::string_view("<array/>\n"));
                    return true;
                }
                if (depth >= options_.maxDepth) return bad("nested too deeply");
                out_.put(std::string_view("<array>\n"));
                for (const Value& item : items) {
                    if (!put(item, depth + 1)) return false;
                }
                indent(depth);
                out_.put(std::string_view("</array>\n"));
                return true;
            }
            case Value::Kind::Dictionary: {
                const Dictionary& entries = *v.dictionary();
                if (entries.empty()) {
                    out_.put(std::string_view("<dict/>\n"));
                    return true;
                }
                if (depth >= options_.maxDepth) return bad("nested too deeply");
                out_.put(std::string_view("<dict>\n"));
                for (const auto& [key, value] : entries) {
                    indent(depth + 1);
                    if (!putText("<key>", key, "</key>\n")) return false;
                    if (!put(value, depth + 1)) return false;
                }
                indent(depth);
                out_.put(std::string_view("</dict>\n"));
                return true;
            }
            default:
                return bad(std::string("a ") + std::string(kindName(v.kind())) + " has no property-list form");
        }
    }
};

}  // namespace

Result<Value> readXml(std::span<const std::uint8_t> bytes, const PropertyListLimits& limits) {
    return XmlReader(limits).read(bytes);
}

Result<Bytes> writeXml(const Value& value, const WriteOptions& options) {
    return XmlWriter(options).write(value);
}

}  // namespace corvane::plist
