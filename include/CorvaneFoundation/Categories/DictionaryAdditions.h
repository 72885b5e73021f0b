#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// Typed access to property-list dictionaries, password scrubbing, XML texts and the error reply.
///
/// A getter answers the value under `key` when it has the named kind. An absent value answers null
/// silently; a value of another kind answers null after a console line that names it. Pointers stay
/// valid as long as the dictionary is unchanged. Everything runs on the caller's thread and keeps no
/// state; a dictionary may be read from many threads at once, but written by one at a time.

/// A number (boolean, integer or real).
CORVANE_EXPORT const Value* numberForKey(const Dictionary& dict, std::string_view key);
CORVANE_EXPORT const std::string* stringForKey(const Dictionary& dict, std::string_view key);
CORVANE_EXPORT const Array* arrayForKey(const Dictionary& dict, std::string_view key);
CORVANE_EXPORT const Dictionary* dictionaryForKey(const Dictionary& dict, std::string_view key);
/// A number whose integer value is 0 or 1, as its truth value; another integer value is logged.
CORVANE_EXPORT std::optional<bool> booleanForKey(const Dictionary& dict, std::string_view key);
/// A 0 or 1 number as its truth value; `defaultValue` (after a console line) for a value of another
/// kind or another integer value; false, not the default, for an absent value.
CORVANE_EXPORT bool boolValueForKey(const Dictionary& dict, std::string_view key, bool defaultValue);

/// Typed writing: a null `value` removes the key, a value of the named kind is stored under it, and any
/// other value leaves the dictionary as it is after a console line.
CORVANE_EXPORT void setNumber(Dictionary& dict, std::string_view key, const Value& value);
CORVANE_EXPORT void setString(Dictionary& dict, std::string_view key, const Value& value);
CORVANE_EXPORT void setArray(Dictionary& dict, std::string_view key, const Value& value);
CORVANE_EXPORT void setDictionary(Dictionary& dict, std::string_view key, const Value& value);
/// Stores a number whose integer value is 0 or 1.
CORVANE_EXPORT void setBoolean(Dictionary& dict, std::string_view key, const Value& value);
/// Stores `value` as a boolean.
CORVANE_EXPORT void setBoolValue(Dictionary& dict, std::string_view key, bool value);

/// Walks the dotted `keyPath` down from `dict`, storing an empty dictionary at each absent component and
/// descending into it. The walk ends at the first present value that is no dictionary.
CORVANE_EXPORT void setMutableDictionariesForNilsInKeyPath(Dictionary& dict, std::string_view keyPath);

/// A copy of `dict` fit for a log: under a key that names a secret (it contains "password", "pwd",
/// "sharedsecret", "passphrase" or "admincredentials" in any case, ends in "Pass", or is "authData"), a
/// text becomes eight bullets and data the text "<removed>". Dictionaries and arrays are scrubbed
/// inside whatever their key; values of other kinds stay; "PWPolicyInfo" is left as it is.
CORVANE_EXPORT Dictionary dictionaryWithPasswordsRemoved(const Dictionary& dict);

/// `dict` as the UTF-8 text of an XML property list; empty when it holds what a property list cannot.
CORVANE_EXPORT std::string xmlDescription(const Dictionary& dict);
/// The property list in `text` (any format; whatever it holds, not only a dictionary), or the reader's
/// error.
[[nodiscard]] CORVANE_EXPORT Result<Value> dictionaryWithXMLDescription(std::string_view text);

/// The error reply: "error" = `error` as keyed-archive data (its description text if it cannot be
/// archived), "errorCode" = its code, "errorDescription" = its localized description. No error gives
/// an empty dictionary.
CORVANE_EXPORT Dictionary responseDictionaryWithError(const std::optional<Error>& error);

}  // namespace corvane
