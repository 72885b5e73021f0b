#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <optional>

namespace corvane {

/// The log texts of admin requests and replies turn archived objects into readable dictionaries.

/// A copy of `dict` in which texts, numbers, dates and data stay, dictionaries and arrays are converted
/// inside, and any other value is archived and replaced by the presentation of its archive. A value
/// that cannot be archived is logged ("Cannot make object %@ for key %@ property list compatible!")
/// and its key left out.
CORVANE_EXPORT Dictionary dictionaryWithArchivesConvertedToDictionaries(const Dictionary& dict);
/// The same for the elements of an array; an element that cannot be converted is logged ("Cannot make
/// object %@ property list compatible!") and left out.
CORVANE_EXPORT Array arrayWithArchivesConvertedToDictionaries(const Array& array);
/// The presentation of the root object of a keyed archive in property-list form, with "$version" set
/// from the archive when the presentation is a dictionary; none for none. Arrays, dates and
/// dictionaries of the archive become values of those kinds, other objects dictionaries with
/// "$classname"; a reference back to an object being presented becomes "$cycle"; texts under
/// password-like keys are masked as dictionaryWithPasswordsRemoved masks them.
CORVANE_EXPORT std::optional<Value> presentationDictionaryFromKeyedArchiverDictionary(
    const std::optional<Dictionary>& archive);

}  // namespace corvane
