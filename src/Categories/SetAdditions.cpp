#include <CorvaneFoundation/Categories/SetAdditions.h>

namespace corvane {

ValueSet map(const ValueSet& set, const SetTransform& transform) {
    ValueSet results;
    bool stop = false;
    for (auto it = set.begin(); it != set.end() && !stop; ++it) {
        if (auto result = transform(*it, stop)) results.insert(std::move(*result));
    }
    return results;
}

}  // namespace corvane
