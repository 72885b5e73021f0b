#include "Web/Engine/ConfigException.h"

namespace corvane::web {

void raiseConfigException(std::string reason) {
    throw Exception(std::string(kConfigException), std::move(reason));
}

}  // namespace corvane::web
