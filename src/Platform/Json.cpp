#include <CorvaneFoundation/Platform/Json.h>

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

/// The nlohmann form of `value`, for its writer.
bool toJson(const Value& value, nlohmann::json& out, std::size_t depth, std::string& error) {
    if (depth > JsonReadOptions{}.maxDepth) {
        error = "nested too deeply";
        return false;
    }
    switch (value.kind()) {
        case Value::Kind::Null:
            out = nullptr;
            return true;
        case Value::Kind::Boolean:
            out = value.boolValue();
            return true;
        case Value::Kind::Integer:
            out = value.int64Value();
            return true;
        case Value::Kind::UnsignedInteger:
            out = value.uint64Value();
            return true;
        case Value::Kind::Real:
            if (!std::isfinite(value.doubleValue())) {
                error = "a number that is not finite";
                return false;
            }
            out = value.doubleValue();
            return true;
        case Value::Kind::String:
            out = *value.string();
            return true;
        case Value::Kind::Array: {
            out = nlohmann::json::array();
            for (const Value& item : *value.array()) {
                if (!toJson(item, out.emplace_back(), depth + 1, error)) return false;
            }
            return true;
        }
        case Value::Kind::Dictionary: {
            out = nlohmann::json::object();
            for (const auto& [key, item] : *value.dictionary()) {
                if (!toJson(item, out[key], depth + 1, error)) return false;
            }
            return true;
        }
        default:
            error = "a " + std::string(kindName(value.kind())) + " has no JSON form";
            return false;
    }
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
    nlohmann::json json;
    std::string error;
    if (!toJson(value, json, 0, error)) return fail(jsonWriteError(error));
    try {
        return json.dump(options.pretty ? 4 : -1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
        return fail(jsonWriteError(e.what()));  // texts that are not UTF-8
    }
}

}  // namespace corvane
