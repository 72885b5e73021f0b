#pragma once

#include <CorvaneFoundation/Platform/CodedObject.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// The outcome of turning a final text into a field's value.
struct CVValueCheck {
    bool accepted = false;
    Value value;                   ///< null when there is no value, also when accepted
    std::string errorDescription;  ///< a localized reason, or empty
};

/// The outcome of checking a text while the user types. A refusal with a new editing string replaces
/// the text with it (and moves the cursor to newSelectionLocation when that is given).
struct CVEditCheck {
    bool accepted = true;
    std::optional<std::string> newEditingString;
    std::optional<std::size_t> newSelectionLocation;
    std::string errorDescription;
};

/// One edit: the proposed text and cursor, and the text and cursor before it. Positions and lengths
/// count UTF-8 bytes.
struct CVTextEdit {
    std::string_view proposed;
    std::size_t proposedSelectionLocation = 0;
    std::size_t proposedSelectionLength = 0;
    std::string_view original;
    std::size_t originalSelectionLocation = 0;
    std::size_t originalSelectionLength = 0;
};

/// An input formatter of a form's text field: it accepts or refuses text while the user types, turns
/// the final text into the field's value and a value back into text. Texts that are not valid UTF-8
/// are refused by every check. Formatters are values (copyable) and coded objects (keyed archives);
/// each is used on one thread at a time.
class CORVANE_EXPORT CVFormatter : public CodedObject {
public:
    /// The text for `value`, or nothing when the formatter cannot show it.
    virtual std::optional<std::string> stringForObjectValue(const Value& value) const = 0;
    /// The value of the final text `text`.
    virtual CVValueCheck getObjectValue(std::string_view text) const = 0;
    /// The check while typing, on the proposed text alone. The default accepts everything.
    virtual CVEditCheck isPartialStringValid(std::string_view text) const;
    /// The check while typing, with the cursor and the text before the edit. The default judges
    /// the proposed text alone.
    virtual CVEditCheck isPartialStringValid(const CVTextEdit& edit) const;
    /// A formatter of the same class with the same settings.
    virtual std::shared_ptr<CVFormatter> copy() const = 0;

    /// Makes the formatter classes known to keyed archives. Called by every formatter's constructor;
    /// a program that decodes a formatter before making one calls it first. Thread-safe.
    static void registerClasses();

protected:
    CVFormatter();
    CVFormatter(const CVFormatter&) = default;
    CVFormatter& operator=(const CVFormatter&) = default;
};

/// Gives formatter `Derived` (derived from `Base`) its archived class name, Derived::kClassName, and
/// its copy.
template <class Derived, class Base>
class CVFormatterOf : public Base {
public:
    using Base::Base;
    std::string className() const override { return Derived::kClassName; }
    std::shared_ptr<CVFormatter> copy() const override {
        return std::make_shared<Derived>(static_cast<const Derived&>(*this));
    }
};

}  // namespace corvane
