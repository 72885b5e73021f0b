#pragma once

#include <CorvaneFoundation/Categories/CVFieldTraits.h>
#include <CorvaneFoundation/Categories/CVProperty.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class CVObject;

/// Reads and writes one field of a model object, whatever its C++ type.
class CORVANE_EXPORT CVFieldAccess {
public:
    virtual ~CVFieldAccess();
    virtual Value get(const CVObject& object) const = 0;
    /// False, and the field unchanged, when `value` has the wrong kind.
    virtual bool set(CVObject& object, const Value& value) const = 0;
    /// Assigns the field of `from` to `to`: containers are copied, the objects in them shared.
    virtual void copy(const CVObject& from, CVObject& to) const = 0;
};

/// The description of a model class: its name, its ancestor, its declared properties and how to
/// reach the field behind each. Made once per class by CVObjectClassBuilder and kept for the process;
/// immutable, so any thread may use it.
class CORVANE_EXPORT CVObjectClass {
public:
    struct Field {
        CVProperty property;
        std::unique_ptr<CVFieldAccess> access;  ///< null for a property that no field backs
        ClassNames elementClasses;              ///< classes its collections may hold
    };
    struct Definition {
        std::string name;
        const CVObjectClass* superclass = nullptr;
        std::vector<Field> fields;
        std::map<std::string, ClassNames, std::less<>> allowedClasses;  ///< extra classes by property name
        std::function<std::shared_ptr<CVObject>()> make;
    };

    /// Keeps `definition` for the process, makes it known by name and registers its decoding with
    /// ClassRegistry (archived chain: the class, its model ancestors, "NSObject"). A name defined twice
    /// raises corvane::Exception.
    static const CVObjectClass& define(Definition definition);
    /// The model class of that name, when one is defined.
    static const CVObjectClass* named(std::string_view name);
    /// The class CVObject itself: no properties, no superclass, never archived.
    static const CVObjectClass& root();

    CVObjectClass(const CVObjectClass&) = delete;
    CVObjectClass& operator=(const CVObjectClass&) = delete;

    const std::string& name() const { return d_.name; }
    const CVObjectClass* superclass() const { return d_.superclass; }
    /// True when this is `other` or descends from it.
    bool isSubclassOf(const CVObjectClass& other) const;

    /// CVProperty::propertiesForClass(name()).
    std::vector<CVProperty> properties() const;
    /// The properties backed by a field.
    std::vector<CVProperty> instanceVariableBackedProperties() const;
    /// Those without weak references and without bare object references, unless classes are allowed
    /// for one by whitelistedClassesForKey.
    std::vector<CVProperty> codableProperties() const;
    /// The classes allowed when decoding property `name`: an object property's declared class and
    /// the classes its collections hold; "NSValue" for a scalar; plus those given to allowClasses;
    /// empty for an unknown name.
    ClassNames whitelistedClassesForKey(std::string_view name) const;
    static constexpr bool supportsSecureCoding() { return true; }

    /// The field behind instance variable `ivar`, in this class or an ancestor; null when none.
    const CVFieldAccess* fieldAccess(std::string_view ivar) const;
    /// A new object of this class made by its plain constructor.
    std::shared_ptr<CVObject> makeObject() const { return d_.make(); }

    /// The properties this class declares itself, unsorted.
    const std::vector<Field>& ownFields() const { return d_.fields; }

private:
    explicit CVObjectClass(Definition definition) : d_(std::move(definition)) {}
    const Field* findField(std::string_view propertyName) const;

    Definition d_;
};

}  // namespace corvane
