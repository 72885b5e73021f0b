#pragma once

#include <CorvaneFoundation/Categories/CVObjectClass.h>
#include <CorvaneFoundation/Categories/CVObjectClassBuilder.h>
#include <CorvaneFoundation/Platform/CodedObject.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <memory>
#include <string>
#include <utility>

namespace corvane {

/// The base of model records. A record lists each property once, by member pointer, and gets from
/// that equality, hashing, copying, a debugging description and secure coding, field by field:
///
///     class CVPerson : public CVObjectOf<CVPerson> {
///     public:
///         static constexpr const char* kClassName = "CVPerson";
///         static void declareProperties(CVObjectClassBuilder<CVPerson>& b) {
///             b.property("name", &CVPerson::name_).property("count", &CVPerson::count_);
///         }
///     private:
///         std::optional<std::string> name_;
///         std::int64_t count_ = 0;
///     };
///
/// Property `name` is backed by instance variable "_name" (the archive key) unless its options name
/// another. Operations are as thread-safe as the record's fields.
class CORVANE_EXPORT CVObject : public CodedObject {
public:
    /// The description of this object's class.
    virtual const CVObjectClass& objectClass() const = 0;
    static const CVObjectClass& describedClass() { return CVObjectClass::root(); }

    std::string className() const override { return objectClass().name(); }
    /// False unless `other` is of this object's class or a subclass; then true when every field of
    /// this class is equal in both, absent values counting as equal. Not symmetric across classes.
    bool isEqual(const CodedObject& other) const override;
    /// The exclusive OR of the fields' hashes, an absent value counting 0.
    std::size_t hash() const override;
    /// "<ClassName: 0x…>: {…}" with every field-backed property's value by name.
    std::string description() const override { return debugDescription(); }
    std::string debugDescription() const;
    /// Writes each codable property's value under its field's name.
    void encode(KeyedArchiver& archiver) const override;
    /// A new object of the same class with every field set from this one; objects are shared.
    std::shared_ptr<CVObject> copy() const;

    /// For decoding: reads each codable property into `object`, allowing only its classes. A value of
    /// the wrong kind fails decoding. False when decoding failed.
    static bool decodeFields(CVObject& object, KeyedUnarchiver& coder);

protected:
    CVObject() = default;
    CVObject(const CVObject&) = default;
    CVObject& operator=(const CVObject&) = default;
};

/// Gives class `Derived` (derived from `Base`, CVObject or another record) its class description,
/// built on first use from Derived::kClassName and Derived::declareProperties.
template <class Derived, class Base = CVObject>
class CVObjectOf : public Base {
public:
    using Base::Base;

    static const CVObjectClass& describedClass() {
        static const CVObjectClass& described = []() -> const CVObjectClass& {
            CVObjectClassBuilder<Derived> builder(Derived::kClassName, Base::describedClass());
            Derived::declareProperties(builder);
            return std::move(builder).build();
        }();
        return described;
    }
    const CVObjectClass& objectClass() const override { return describedClass(); }
    std::shared_ptr<Derived> copy() const { return std::static_pointer_cast<Derived>(CVObject::copy()); }
};

}  // namespace corvane
