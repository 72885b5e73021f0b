#include <CorvaneFoundation/Admin/Actions/CVMergedAdminActionAdditions.h>

#include <CorvaneFoundation/Platform/Format.h>

#include <algorithm>

namespace corvane {

const std::vector<std::string>& CVAdminActionArrayObjectIdentifierKeys() {
    static const auto* keys =
        new std::vector<std::string>{std::string(CVAdminActionArrayObjectIdentifierKey), "uuid", "name", "Name"};
    return *keys;
}

bool isSimilarToDictionary(const Dictionary& dictionary, const Dictionary& other,
                           const std::vector<std::string>& keysToIgnore) {
    for (const auto& key : CVAdminActionArrayObjectIdentifierKeys()) {
        const auto mine = dictionary.find(key);
        const auto theirs = other.find(key);
        if (mine != dictionary.end() && theirs != other.end()) return mine->second == theirs->second;
    }
    return std::none_of(dictionary.begin(), dictionary.end(), [&](const auto& entry) {
        if (entry.second.isArray()) return false;
        if (std::find(keysToIgnore.begin(), keysToIgnore.end(), entry.first) != keysToIgnore.end()) return false;
        const auto theirs = other.find(entry.first);
        return theirs == other.end() || !(theirs->second == entry.second);
    });
}

std::string& appendBriefDescriptionWithIndentation(const Dictionary& dictionary, int indentation, std::string& out) {
    std::string identity = "Dictionary";
    const auto& keys = CVAdminActionArrayObjectIdentifierKeys();
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        if (const auto at = dictionary.find(*key); at != dictionary.end()) {
            identity = at->second.description();
            break;
        }
    }
    std::string joined;
    for (const auto& [key, value] : dictionary) {
        if (!joined.empty()) joined += ", ";
        joined += key;
    }
    out.append(static_cast<std::size_t>(std::max(indentation, 0)) * 3, ' ');
    out += format("%@ (keys: %@)\n", identity, joined);
    return out;
}

std::string& appendBriefDescriptionWithIndentation(const Array& array, int indentation, std::string& out) {
    for (const auto& element : array) {
        if (const auto* dictionary = element.dictionary())
            appendBriefDescriptionWithIndentation(*dictionary, indentation + 1, out);
        else if (const auto* inner = element.array())
            appendBriefDescriptionWithIndentation(*inner, indentation + 1, out);
    }
    return out;
}

std::string briefDescription(const Array& array) {
    std::string out;
    appendBriefDescriptionWithIndentation(array, 0, out);
    return out;
}

}  // namespace corvane
