#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// A set of Unicode characters: listed characters plus whole classes (white space, letters, marks,
/// numbers). A value; any thread may read it.
class CORVANE_EXPORT CVCharacterSet {
public:
    enum Classes : unsigned {
        None = 0,
        Whitespace = 1,      ///< the White_Space property, newlines included
        Letters = 2,         ///< general category L
        Marks = 4,           ///< general category M
        Numbers = 8,         ///< general category N
        DecimalDigits = 16,  ///< general category Nd
    };

    CVCharacterSet() = default;
    /// The characters of the UTF-8 text `characters` (invalid sequences add nothing) and `classes`.
    explicit CVCharacterSet(std::string_view characters, unsigned classes = None);

    bool contains(char32_t c) const;
    /// True when every character of `text` is in the set; false for invalid UTF-8.
    bool containsAll(std::string_view text) const;
    /// This set with the characters of `characters` added.
    CVCharacterSet adding(std::string_view characters) const;
    /// The set of every character that this set lacks (listed characters are then excluded, so extend
    /// a set before inverting it).
    CVCharacterSet inverted() const;
    /// Every member from U+0000 to U+FFFF, in code order, as UTF-8 (surrogates left out).
    std::string charactersString() const;

    /// The archived form: {"characters": text, "classes": integer}, and "inverted": true for an
    /// inverted set.
    Value archived() const;
    /// Reads the archived form; nothing for another value.
    static std::optional<CVCharacterSet> fromArchived(const Value& value);

    friend bool operator==(const CVCharacterSet&, const CVCharacterSet&) = default;

private:
    std::u32string characters_;  ///< sorted, distinct
    unsigned classes_ = None;
    bool inverted_ = false;
};

}  // namespace corvane
