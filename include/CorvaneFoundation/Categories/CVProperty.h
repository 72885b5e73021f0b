#pragma once

#include <CorvaneFoundation/Platform/Export.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// One declared property of a model class, read from its attribute list: comma-separated pieces such
/// as "T@\"NSString\",C,N,V_title" (type, copy, non-atomic, backed by the field "_title"). Model classes
/// declare their properties through CVObjectClassBuilder, which writes these lists for them.
///
/// A value; immutable after construction, so any thread may read it.
class CORVANE_EXPORT CVProperty {
public:
    /// The kind of the declared type, keyed by the character after "T".
    enum Type : std::int64_t {
        Unknown = 0,
        Char,
        Int,
        Short,
        Long,
        LongLong,
        UnsignedChar,
        UnsignedInt,
        UnsignedShort,
        UnsignedLong,
        UnsignedLongLong,
        Float,
        Double,
        Boolean,
        Void,
        CharacterString,
        Object,
        Class,
        Selector,
        CArray,
        Structure,
        Union,
        BitField,
        Pointer,
    };
    enum Association : std::int64_t { Assign = 0, Strong = 1, Copy = 2 };

    CVProperty() = default;
    /// Parses `attributes`; pieces it does not know are ignored, so any text gives a description.
    CVProperty(std::string_view name, std::string_view attributes);

    const std::string& name() const { return name_; }
    /// Empty when no field backs the property.
    const std::string& instanceVariableName() const { return instanceVariableName_; }
    Type type() const { return type_; }
    /// The declared class of an object property, when a class of that name is known (a model class,
    /// a registered coded class or a platform kind such as "NSString"); nothing for a bare object.
    const std::optional<std::string>& objectClass() const { return objectClass_; }
    bool isReadOnly() const { return readOnly_; }
    bool isNonAtomic() const { return nonAtomic_; }
    Association association() const { return association_; }
    const std::optional<std::string>& customGetterSelector() const { return customGetter_; }
    const std::optional<std::string>& customSetterSelector() const { return customSetter_; }
    bool isWeakReference() const { return weakReference_; }

    /// The properties of the model class `className` and of its ancestors, sorted by name with
    /// numericCompare (a name declared at two levels is listed twice); empty for an unknown class.
    /// Cached per class; thread-safe.
    static std::vector<CVProperty> propertiesForClass(std::string_view className);
    /// The properties a protocol declares itself, sorted the same way. Protocols are declared with
    /// declareProtocol; cached per protocol; thread-safe.
    static std::vector<CVProperty> propertiesForProtocol(std::string_view protocolName);
    /// Declares protocol `protocolName` with its properties as (name, attribute list) pairs. A second
    /// declaration of the same name replaces the first.
    static void declareProtocol(std::string protocolName,
                                const std::vector<std::pair<std::string, std::string>>& properties);

private:
    std::string name_;
    std::string instanceVariableName_;
    Type type_ = Unknown;
    std::optional<std::string> objectClass_;
    bool readOnly_ = false;
    bool nonAtomic_ = false;
    Association association_ = Assign;
    std::optional<std::string> customGetter_;
    std::optional<std::string> customSetter_;
    bool weakReference_ = false;
};

/// Sorts properties by name as propertiesForClass does.
CORVANE_EXPORT void sortProperties(std::vector<CVProperty>& properties);

}  // namespace corvane
