#include <CorvaneFoundation/Categories/CVObject.h>
#include <CorvaneFoundation/Categories/CVObjectClass.h>
#include <CorvaneFoundation/Platform/Exception.h>

#include <map>
#include <mutex>
#include <shared_mutex>

namespace corvane {

namespace {

struct ClassTable {
    std::shared_mutex lock;
    std::map<std::string, const CVObjectClass*, std::less<>> byName;
};

ClassTable& classTable() {
    static auto* table = new ClassTable;  // leaked on purpose: classes live as long as the process
    return *table;
}

std::vector<std::string> archivedAncestors(const CVObjectClass& c) {
    std::vector<std::string> chain;
    for (const CVObjectClass* a = c.superclass(); a && a != &CVObjectClass::root(); a = a->superclass())
        chain.push_back(a->name());
    chain.emplace_back("NSObject");
    return chain;
}

}  // namespace

CVFieldAccess::~CVFieldAccess() = default;

const CVObjectClass& CVObjectClass::root() {
    static const auto* root = new CVObjectClass(Definition{.name = "CVObject"});
    return *root;
}

const CVObjectClass& CVObjectClass::define(Definition definition) {
    if (!definition.superclass) definition.superclass = &root();
    const auto* described = new CVObjectClass(std::move(definition));  // kept for the process
    {
        auto& table = classTable();
        std::unique_lock guard(table.lock);
        if (!table.byName.emplace(described->name(), described).second)
            throw Exception("NSInternalInconsistencyException", "model class " + described->name() + " defined twice");
    }
    ClassRegistry::registerClass(
        described->name(),
        [described](KeyedUnarchiver& coder) -> std::shared_ptr<const CodedObject> {
            auto object = described->makeObject();
            if (!CVObject::decodeFields(*object, coder)) return nullptr;
            return object;
        },
        archivedAncestors(*described));
    return *described;
}

const CVObjectClass* CVObjectClass::named(std::string_view name) {
    auto& table = classTable();
    std::shared_lock guard(table.lock);
    auto at = table.byName.find(name);
    return at == table.byName.end() ? nullptr : at->second;
}

bool CVObjectClass::isSubclassOf(const CVObjectClass& other) const {
    for (const CVObjectClass* c = this; c; c = c->superclass())
        if (c == &other) return true;
    return false;
}

std::vector<CVProperty> CVObjectClass::properties() const {
    if (this == &root()) return {};
    return CVProperty::propertiesForClass(name());
}

std::vector<CVProperty> CVObjectClass::instanceVariableBackedProperties() const {
    std::vector<CVProperty> backed;
    for (auto& p : properties())
        if (!p.instanceVariableName().empty()) backed.push_back(std::move(p));
    return backed;
}

std::vector<CVProperty> CVObjectClass::codableProperties() const {
    std::vector<CVProperty> codable;
    for (auto& p : instanceVariableBackedProperties()) {
        if (p.isWeakReference()) continue;
        if (p.type() == CVProperty::Object && !p.objectClass() && whitelistedClassesForKey(p.name()).empty()) continue;
        codable.push_back(std::move(p));
    }
    return codable;
}

ClassNames CVObjectClass::whitelistedClassesForKey(std::string_view name) const {
    ClassNames allowed;
    bool known = false;
    for (const CVObjectClass* c = this; c; c = c->superclass()) {
        if (auto extra = c->d_.allowedClasses.find(name); extra != c->d_.allowedClasses.end())
            allowed.insert(extra->second.begin(), extra->second.end());
        const Field* field = known ? nullptr : c->findField(name);
        if (!field) continue;
        known = true;
        if (field->property.type() != CVProperty::Object) {
            allowed.insert("NSValue");
            continue;
        }
        if (const auto& cls = field->property.objectClass()) allowed.insert(*cls);
        allowed.insert(field->elementClasses.begin(), field->elementClasses.end());
    }
    return allowed;
}

const CVFieldAccess* CVObjectClass::fieldAccess(std::string_view ivar) const {
    for (const CVObjectClass* c = this; c; c = c->superclass())
        for (const auto& field : c->d_.fields)
            if (field.access && field.property.instanceVariableName() == ivar) return field.access.get();
    return nullptr;
}

const CVObjectClass::Field* CVObjectClass::findField(std::string_view propertyName) const {
    for (const auto& field : d_.fields)
        if (field.property.name() == propertyName) return &field;
    return nullptr;
}

}  // namespace corvane
