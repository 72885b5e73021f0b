#include <CorvaneFoundation/Platform/Json.h>

#include <CorvaneFoundation/Platform/Unicode.h>

#include "Platform/ByteWords.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <vector>

namespace corvane {
namespace {

constexpr std::int64_t kReadCorruptError = 3840;
constexpr std::int64_t kWriteInvalidError = 3851;

Error jsonReadError(std::string_view reason) {
    return Error::withDescription(std::string(kCocoaErrorDomain), kReadCorruptError,
                                  "The data couldn’t be read because it isn’t valid JSON: " + std::string(reason));
}

Error jsonWriteError(std::string_view reason) {
    return Error::withDescription(std::string(kCocoaErrorDomain), kWriteInvalidError,
                                  "The value couldn’t be written as JSON: " + std::string(reason));
}

/// Builds Values straight from the parser's events, with an explicit stack: no DOM, no recursion.
class ValueBuilder final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit ValueBuilder(const JsonReadOptions& options) : options_(options) {}

    bool null() override { return deliver(Value()); }
    bool boolean(bool b) override { return deliver(Value(b)); }
    bool number_integer(number_integer_t n) override { return deliver(Value(static_cast<std::int64_t>(n))); }
    bool number_unsigned(number_unsigned_t n) override { return deliver(Value(static_cast<std::uint64_t>(n))); }
    bool number_float(number_float_t d, const string_t& /*text*/) override { return deliver(Value(d)); }
    bool string(string_t& s) override { return deliver(Value(std::move(s))); }
    bool binary(binary_t& /*bytes*/) override { return refuse("binary values are not JSON"); }

    bool start_object(std::size_t /*elements*/) override { return open(Value(Dictionary{})); }
    bool key(string_t& k) override {
        stack_.back().key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t /*elements*/) override { return open(Value(Array{})); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& e) override {
        return refuse(e.what());
    }

    std::optional<std::string> error;
    Value root;

private:
    struct Frame {
        Value value;
        std::string key;
    };
    const JsonReadOptions& options_;
    std::vector<Frame> stack_;

    bool refuse(std::string reason) {
        if (!error) error = std::move(reason);
        return false;
    }

    bool open(Value container) {
        if (stack_.size() >= options_.maxDepth) return refuse("nested too deeply");
        stack_.push_back({std::move(container), {}});
        return true;
    }

    bool close() {
        Value value = std::move(stack_.back().value);
        stack_.pop_back();
        return deliver(std::move(value));
    }

    bool deliver(Value value) {
        if (stack_.empty()) {
            root = std::move(value);
            return true;
        }
        Frame& top = stack_.back();
        if (Array* items = top.value.array()) {
            items->push_back(std::move(value));
        } else {
            top.value.dictionary()->insert_or_assign(std::move(top.key), std::move(value));
            top.key.clear();
        }
        return true;
    }
};

/// Writes a value as JSON text straight from it, in the form that nlohmann's `dump` gives: keys in the
/// dictionary's (sorted) order; texts with the short escapes, `\u00xx` for the other control characters
/// and every other character, non-ASCII included, as it is; integers in decimal and reals in nlohmann's own
/// shortest form; with `pretty`, one member to a line, indented by four blanks for each level.
class JsonWriter {
public:
    explicit JsonWriter(bool pretty) : pretty_(pretty) {}

    /// Appends `value` to `text`; false, with `error` set, for a value that has no JSON form.
    bool write(const Value& value, std::size_t depth = 0);

    std::string text;
    std::string error;

private:
    bool refuse(std::string reason) {
        error = std::move(reason);
        return false;
    }

    /// A line break and the indent of `depth`, between the members of a container when pretty.
    void breakLine(std::size_t depth) {
        if (!pretty_) return;
        text += '\n';
        text.append(4 * depth, ' ');
    }

    template <class Items, class WriteItem>
    bool writeContainer(char open, char close, const Items& items, std::size_t depth, WriteItem writeItem) {
        text += open;
        if (items.empty()) {
            text += close;
            return true;
        }
        bool first = true;
        for (const auto& item : items) {
            if (!first) text += ',';
            first = false;
            breakLine(depth + 1);
            if (!writeItem(item)) return false;
        }
        breakLine(depth);
        text += close;
        return true;
    }

    bool writeText(std::string_view value);
    bool writeReal(double value);

    bool pretty_;
};

bool JsonWriter::write(const Value& value, std::size_t depth) {
    if (depth > JsonReadOptions{}.maxDepth) return refuse("nested too deeply");
    switch (value.kind()) {
        case Value::Kind::Null:
            text += "null";
            return true;
        case Value::Kind::Boolean:
            text += value.boolValue() ? "true" : "false";
            return true;
        case Value::Kind::Integer:
            text += std::to_string(value.int64Value());
            return true;
        case Value::Kind::UnsignedInteger:
            text += std::to_string(value.uint64Value());
            return true;
        case Value::Kind::Real:
            return writeReal(value.doubleValue());
        case Value::Kind::String:
            return writeText(*value.string());
        case Value::Kind::Array:
            return writeContainer('[', ']', *value.array(), depth,
                                  [&](const Value& item) { return write(item, depth + 1); });
        case Value::Kind::Dictionary:
            return writeContainer('{', '}', *value.dictionary(), depth, [&](const auto& member) {
                if (!writeText(member.first)) return false;
                text += pretty_ ? ": " : ":";
                return write(member.second, depth + 1);
            });
        default:
            return refuse("a " + std::string(kindName(value.kind())) + " has no JSON form");
    }
}

bool JsonWriter::writeText(std::string_view value) {
    text += '"';
    unsigned char seen = 0;  // the bytes looked at one by one, or'ed together: non-ASCII needs the UTF-8 check
    std::size_t plain = 0;   // the first byte not yet copied
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Runs of plain ASCII are passed over eight bytes at a time; other text byte by byte.
        while (i + 8 <= value.size() && static_cast<unsigned char>(value[i]) < 0x80) {
            const std::uint64_t word = bytewords::load(value.data() + i);
            if (bytewords::hasNonAscii(word) || bytewords::hasAsciiBelow(word, 0x20) || bytewords::hasByte(word, '"') ||
                bytewords::hasByte(word, '\\'))
                break;
            i += 8;
        }
        if (i == value.size()) break;
        const auto c = static_cast<unsigned char>(value[i]);
        seen |= c;
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        text.append(value, plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"':
                text += "\\\"";
                break;
            case '\\':
                text += "\\\\";
                break;
            case '\b':
                text += "\\b";
                break;
            case '\t':
                text += "\\t";
                break;
            case '\n':
                text += "\\n";
                break;
            case '\f':
                text += "\\f";
                break;
            case '\r':
                text += "\\r";
                break;
            default: {
                constexpr std::string_view digits = "0123456789abcdef";
                text += "\\u00";
                text += digits[c >> 4];
                text += digits[c & 0xF];
            }
        }
    }
    if ((seen & 0x80) != 0 && !isValidUtf8(value)) return refuse("a text that is not UTF-8");
    text.append(value, plain);
    text += '"';
    return true;
}

bool JsonWriter::writeReal(double value) {
    if (!std::isfinite(value)) return refuse("a number that is not finite");
    // Rare in our documents, and its shortest form is nlohmann's to give.
    text += nlohmann::json(value).dump();
    return true;
}

}  // namespace

Result<Value> readJson(std::string_view text, const JsonReadOptions& options) {
    ValueBuilder builder(options);
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception& e) {
        return fail(jsonReadError(e.what()));
    }
    if (!ok) return fail(jsonReadError(builder.error.value_or("malformed JSON")));
    return std::move(builder.root);
}

Result<std::string> writeJson(const Value& value, const JsonWriteOptions& options) {
    JsonWriter writer(options.pretty);
    if (!writer.write(value)) return fail(jsonWriteError(writer.error));
    return std::move(writer.text);
}

}  // namespace corvane
