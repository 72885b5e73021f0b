#include <CorvaneFoundation/Formatters/CVCharacterSet.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include <algorithm>

namespace corvane {

namespace {

std::u32string sortedCharacters(std::u32string characters) {
    std::sort(characters.begin(), characters.end());
    characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
    return characters;
}

std::u32string validCharacters(std::string_view text) {
    return isValidUtf8(text) ? decodeUtf8(text) : std::u32string();
}

}  // namespace

CVCharacterSet::CVCharacterSet(std::string_view characters, unsigned classes)
    : characters_(sortedCharacters(validCharacters(characters))), classes_(classes) {}

bool CVCharacterSet::contains(char32_t c) const {
    const bool member = std::binary_search(characters_.begin(), characters_.end(), c) ||
                        ((classes_ & Whitespace) && isWhitespace(c)) || ((classes_ & Letters) && isLetter(c)) ||
                        ((classes_ & Marks) && isMark(c)) || ((classes_ & Numbers) && isNumber(c)) ||
                        ((classes_ & DecimalDigits) && isDecimalDigit(c));
    return member != inverted_;
}

bool CVCharacterSet::containsAll(std::string_view text) const {
    if (!isValidUtf8(text)) return false;
    const std::u32string characters = decodeUtf8(text);
    return std::all_of(characters.begin(), characters.end(), [this](char32_t c) { return contains(c); });
}

CVCharacterSet CVCharacterSet::adding(std::string_view characters) const {
    CVCharacterSet result = *this;
    result.characters_ = sortedCharacters(characters_ + validCharacters(characters));
    return result;
}

CVCharacterSet CVCharacterSet::inverted() const {
    CVCharacterSet result = *this;
    result.inverted_ = !inverted_;
    return result;
}

std::string CVCharacterSet::charactersString() const {
    std::u32string members;
    for (char32_t c = 0; c <= 0xFFFF; ++c)
        if ((c < 0xD800 || c > 0xDFFF) && contains(c)) members.push_back(c);
    return encodeUtf8(members);
}

Value CVCharacterSet::archived() const {
    Dictionary archived{{"characters", encodeUtf8(characters_)}, {"classes", static_cast<std::int64_t>(classes_)}};
    if (inverted_) archived.emplace("inverted", true);
    return archived;
}

std::optional<CVCharacterSet> CVCharacterSet::fromArchived(const Value& value) {
    const Value* characters = value.find("characters");
    const Value* classes = value.find("classes");
    if (!characters || !characters->isString() || !classes || !classes->isInteger()) return std::nullopt;
    constexpr unsigned kAll = Whitespace | Letters | Marks | Numbers | DecimalDigits;
    CVCharacterSet set(*characters->string(), static_cast<unsigned>(classes->int64Value()) & kAll);
    const Value* inverted = value.find("inverted");
    set.inverted_ = inverted && inverted->isBoolean() && inverted->boolValue();
    return set;
}

}  // namespace corvane
