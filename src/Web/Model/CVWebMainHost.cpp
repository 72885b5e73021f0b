#include <CorvaneFoundation/Web/Model/CVWebMainHost.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include "Web/Model/WebRecordFields.h"

#include <cmath>
#include <limits>

namespace corvane {

using web::MainHostKeys;
using namespace web::model;

namespace {

/// `seconds` at the precision of a 32-bit real; beyond its range, infinite as the narrowing would give.
double asFloat(double seconds) {
    if (std::isnan(seconds)) return seconds;
    if (std::fabs(seconds) > std::numeric_limits<float>::max()) return std::copysign(HUGE_VAL, seconds);
    return static_cast<double>(static_cast<float>(seconds));
}

}  // namespace

CVWebMainHost::CVWebMainHost(const Dictionary& settings) {
    applyRecordSettings(*this, settings);
    // The engine writes the time-out as a text, the model as a real; both are read by their number.
    const Value* timeout = member(settings, MainHostKeys::keepAliveTimeout);
    keepAliveTimeout = timeout && (timeout->isNumber() || timeout->isString()) ? asFloat(timeout->doubleValue()) : 0;
}

Dictionary CVWebMainHost::settings() const {
    return recordSettings(*this);
}

const CVObjectClass& CVWebMainHost::describedClass() {
    static const CVObjectClass& described = defineRecordClass<CVWebMainHost>(kClassName, [](auto field) {
        field(MainHostKeys::maxClients, &CVWebMainHost::maxClients);
        field(MainHostKeys::keepAliveTimeout, &CVWebMainHost::keepAliveTimeout);
    });
    return described;
}

const CVObjectClass& CVWebMainHost::objectClass() const {
    return describedClass();
}

}  // namespace corvane
