#pragma once

#include <CorvaneFoundation/Categories/CVObjectClass.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace corvane {

/// Options of one declared property.
struct CVPropertyOptions {
    std::string instanceVariable;  ///< the field's (and archive key's) name; empty means "_" + name
    bool readOnly = false;
    bool nonAtomic = false;
    std::optional<std::string> getter;
    std::optional<std::string> setter;
};

/// Collects the declared properties of model class T (see CVObject) and defines its CVObjectClass.
/// Used once per class, inside CVObjectOf.
template <class T>
class CVObjectClassBuilder {
public:
    CVObjectClassBuilder(std::string name, const CVObjectClass& superclass) {
        d_.name = std::move(name);
        d_.superclass = &superclass;
        d_.make = [] { return std::make_shared<T>(); };
    }

    /// Declares property `name` backed by the field `member` of T.
    template <class F>
    CVObjectClassBuilder& property(const std::string& name, F T::*member, CVPropertyOptions options = {}) {
        if (options.instanceVariable.empty()) options.instanceVariable = "_" + name;
        std::string attributes = "T" + CVFieldTraits<F>::declaredType();
        if (char a = CVFieldTraits<F>::kAssociation) attributes += std::string(",") + a;
        attributes += attributeFlags(options) + ",V" + options.instanceVariable;
        CVObjectClass::Field field{CVProperty(name, attributes), std::make_unique<Access<F>>(member), {}};
        CVFieldTraits<F>::addElementClasses(field.elementClasses);
        d_.fields.push_back(std::move(field));
        return *this;
    }

    /// Declares a property that no field backs (a computed one), by its attribute list.
    CVObjectClassBuilder& declaredProperty(const std::string& name, std::string_view attributes) {
        d_.fields.push_back({CVProperty(name, attributes), nullptr, {}});
        return *this;
    }

    /// Allows `classes` too when decoding property `name`; a bare object reference becomes codable.
    CVObjectClassBuilder& allowClasses(std::string name, ClassNames classes) {
        d_.allowedClasses[std::move(name)].merge(classes);
        return *this;
    }

    const CVObjectClass& build() && { return CVObjectClass::define(std::move(d_)); }

private:
    template <class F>
    class Access final : public CVFieldAccess {
    public:
        explicit Access(F T::*member) : member_(member) {}
        Value get(const CVObject& o) const override {
            return CVFieldTraits<F>::toValue(static_cast<const T&>(o).*member_);
        }
        bool set(CVObject& o, const Value& v) const override {
            return CVFieldTraits<F>::fromValue(v, static_cast<T&>(o).*member_);
        }
        void copy(const CVObject& from, CVObject& to) const override {
            static_cast<T&>(to).*member_ = static_cast<const T&>(from).*member_;
        }

    private:
        F T::*member_;
    };

    static std::string attributeFlags(const CVPropertyOptions& o) {
        std::string flags;
        if (o.readOnly) flags += ",R";
        if (o.nonAtomic) flags += ",N";
        if (o.getter) flags += ",G" + *o.getter;
        if (o.setter) flags += ",S" + *o.setter;
        return flags;
    }

    CVObjectClass::Definition d_;
};

}  // namespace corvane
