#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The first of the keys that identify a dictionary inside an array of a reply.
inline constexpr std::string_view CVAdminActionArrayObjectIdentifierKey = "_id_";

/// The identity keys, in the order in which they are tried: "_id_", "uuid", "name", "Name".
CORVANE_EXPORT const std::vector<std::string>& CVAdminActionArrayObjectIdentifierKeys();

/// Whether two dictionaries of a reply stand for the same thing. The first identity key that both hold
/// decides (equal values: similar). Without one in common, they are similar unless some key of
/// `dictionary` that is neither ignored nor holds an array has a value that `other` lacks or differs in.
CORVANE_EXPORT bool isSimilarToDictionary(const Dictionary& dictionary, const Dictionary& other,
                                          const std::vector<std::string>& keysToIgnore);

/// Appends three blanks per level of `indentation` and "<identity> (keys: <key>, <key>, ...)\n", where
/// the identity is the value of the last identity key present ("Name" first, "_id_" last) or
/// "Dictionary"; answers `out`.
CORVANE_EXPORT std::string& appendBriefDescriptionWithIndentation(const Dictionary& dictionary, int indentation,
                                                                  std::string& out);

/// Lets every element that is an array or a dictionary append its brief description one level deeper;
/// the array itself adds no line. Answers `out`.
CORVANE_EXPORT std::string& appendBriefDescriptionWithIndentation(const Array& array, int indentation,
                                                                  std::string& out);

/// The brief description of `array` at indentation 0.
CORVANE_EXPORT std::string briefDescription(const Array& array);

}  // namespace corvane
