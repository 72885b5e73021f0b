#pragma once

#include <CorvaneFoundation/Platform/Export.h>

#include <cstddef>
#include <string>

namespace corvane {

class KeyedArchiver;

/// An object that a keyed archive can hold: model records, alerts and the like.
///
/// Coded objects are shared and immutable once they sit in a Value. Decoding goes through the class
/// registry (KeyedArchive.h), which maps a class name to a factory.
class CORVANE_EXPORT CodedObject {
public:
    virtual ~CodedObject();

    /// The class name written into archives, for example "CVWebRealm".
    virtual std::string className() const = 0;
    /// Writes this object's fields under their keys.
    virtual void encode(KeyedArchiver& archiver) const = 0;

    /// Equality of content; the default is identity.
    virtual bool isEqual(const CodedObject& other) const { return this == &other; }
    virtual std::size_t hash() const;
    /// The default is "<ClassName>".
    virtual std::string description() const;

protected:
    CodedObject() = default;
    CodedObject(const CodedObject&) = default;
    CodedObject& operator=(const CodedObject&) = default;
};

}  // namespace corvane
