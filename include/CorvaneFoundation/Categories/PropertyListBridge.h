#pragma once

#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/Platform/Value.h>

namespace corvane {

/// The bridge form of dictionaries and arrays that hold coded objects (records, alerts), for crossing
/// a boundary that carries only property lists.
///
/// The writer turns every value that is not a property-list kind into keyed-archive data and lists
/// where it did: a dictionary under its reserved key "__archivedKeys" (an archived set of the keys), an
/// array in a last element ["__archivedIndexes", archived index set of the positions]. Each nesting
/// level carries its own list. The reader decodes exactly the listed entries, with secure coding and
/// only the classes of CVSecureCodingClasses; an entry that does not decode to one of them is left out.
/// Stateless; any thread.

inline constexpr std::string_view kArchivedKeysKey = "__archivedKeys";
inline constexpr std::string_view kArchivedIndexesMarker = "__archivedIndexes";

/// The bridge form of `dict`. What cannot be archived is left out after a console line.
CORVANE_EXPORT Dictionary propertyListDictionary(const Dictionary& dict);
/// The bridge form of `array`; what cannot be archived with secure coding is left out after a console
/// line, and the elements after it move up.
CORVANE_EXPORT Array propertyListArray(const Array& array);

/// `dict` with its listed entries decoded. Throws Exception (kGenericException, with the reader's error
/// description under "NSUnderlyingError") when the list or a listed value is no readable archive.
CORVANE_EXPORT Dictionary dictionaryWithPropertyListDictionary(const Dictionary& dict);
/// `array` with its listed elements decoded and its list removed; throws as above, and for a list
/// without its archive.
CORVANE_EXPORT Array arrayWithPropertyListArray(const Array& array);

/// The classes a bridge may carry: the alert, the web configuration records, and "NSNull". A new set on
/// each call.
CORVANE_EXPORT ClassNames CVSecureCodingClasses();

}  // namespace corvane
