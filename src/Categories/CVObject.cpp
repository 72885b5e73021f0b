#include <CorvaneFoundation/Categories/CVObject.h>
#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Format.h>

namespace corvane {

namespace {

/// The fields behind the class's field-backed properties, with their properties, in property order.
template <class Visit>
void forEachField(const CVObjectClass& c, const std::vector<CVProperty>& properties, Visit visit) {
    for (const auto& p : properties)
        if (const CVFieldAccess* access = c.fieldAccess(p.instanceVariableName())) visit(p, *access);
}

}  // namespace

bool CVObject::isEqual(const CodedObject& other) const {
    if (&other == this) return true;
    const auto* o = dynamic_cast<const CVObject*>(&other);
    if (!o || !o->objectClass().isSubclassOf(objectClass())) return false;
    bool equal = true;
    forEachField(objectClass(), objectClass().instanceVariableBackedProperties(),
                 [&](const CVProperty&, const CVFieldAccess& f) { equal = equal && f.get(*this) == f.get(*o); });
    return equal;
}

std::size_t CVObject::hash() const {
    std::size_t h = 0;
    forEachField(objectClass(), objectClass().instanceVariableBackedProperties(),
                 [&](const CVProperty&, const CVFieldAccess& f) {
                     const Value v = f.get(*this);
                     if (!v.isNull()) h ^= v.hash();
                 });
    return h;
}

std::string CVObject::debugDescription() const {
    Dictionary fields;
    forEachField(objectClass(), objectClass().instanceVariableBackedProperties(),
                 [&](const CVProperty& p, const CVFieldAccess& f) { fields[p.name()] = f.get(*this); });
    return format("<%@: %p>: %@", className(), static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this)),
                  Value(std::move(fields)));
}

void CVObject::encode(KeyedArchiver& archiver) const {
    forEachField(objectClass(), objectClass().codableProperties(), [&](const CVProperty& p, const CVFieldAccess& f) {
        archiver.encode(p.instanceVariableName(), f.get(*this));
    });
}

std::shared_ptr<CVObject> CVObject::copy() const {
    auto object = objectClass().makeObject();
    forEachField(objectClass(), objectClass().instanceVariableBackedProperties(),
                 [&](const CVProperty&, const CVFieldAccess& f) { f.copy(*this, *object); });
    return object;
}

bool CVObject::decodeFields(CVObject& object, KeyedUnarchiver& coder) {
    const CVObjectClass& c = object.objectClass();
    forEachField(c, c.codableProperties(), [&](const CVProperty& p, const CVFieldAccess& f) {
        if (coder.failed()) return;
        const Value value = coder.decode(p.instanceVariableName(), c.whitelistedClassesForKey(p.name()));
        if (coder.failed()) return;
        if (!f.set(object, value))
            coder.fail(Error(std::string(kCocoaErrorDomain), 4864,
                             {{"NSDebugDescription", Value("the field " + p.instanceVariableName() + " of " + c.name() +
                                                           " holds a value of the wrong kind")}}));
    });
    return !coder.failed();
}

}  // namespace corvane
