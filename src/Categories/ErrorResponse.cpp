#include <CorvaneFoundation/Categories/DictionaryAdditions.h>

#include <CorvaneFoundation/Platform/KeyedArchive.h>

namespace corvane {

Dictionary responseDictionaryWithError(const std::optional<Error>& error) {
    if (!error) return {};
    auto archived = KeyedArchiver::archiveError(*error, {});
    return {
        {"error", archived ? Value(std::move(*archived)) : Value(error->description())},
        {"errorCode", error->code()},
        {"errorDescription", error->localizedDescription()},
    };
}

}  // namespace corvane
