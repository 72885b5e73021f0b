#include <CorvaneFoundation/Categories/ArrayAdditions.h>
#include <CorvaneFoundation/Categories/DictionaryAdditions.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace corvane {
namespace {

constexpr std::string_view kMask = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
constexpr std::string_view kRemovedData = "<removed>";

/// Keys whose values stay exactly as they are: the password policy names no secret.
constexpr std::array<std::string_view, 1> kExemptKeys = {"PWPolicyInfo"};

/// Words that mark a key's value as a secret, wherever they stand in the key and in any case.
constexpr std::array<std::string_view, 5> kSecretWords = {"password", "pwd", "sharedsecret", "passphrase",
                                                          "admincredentials"};

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

/// True for a key that names a secret. Besides the secret words, the directory replica's passwords end
/// in "Pass" ("LDAPReplicaMasterRootPass") and "authData" carries a login's authentication data.
bool isSecretKey(std::string_view key) {
    const std::string lower = lowerAscii(key);
    if (std::any_of(kSecretWords.begin(), kSecretWords.end(),
                    [&](std::string_view word) { return lower.find(word) != std::string::npos; }))
        return true;
    return key.ends_with("Pass") || lower == "authdata";
}

Value scrubbed(std::string_view key, const Value& value) {
    if (const auto* dict = value.dictionary()) return dictionaryWithPasswordsRemoved(*dict);
    if (const auto* array = value.array()) return arrayWithPasswordsRemoved(*array);
    if (!isSecretKey(key)) return value;
    if (value.isString()) return Value(kMask);
    if (value.isData()) return Value(kRemovedData);
    return value;
}

}  // namespace

Dictionary dictionaryWithPasswordsRemoved(const Dictionary& dict) {
    Dictionary result;
    for (const auto& [key, value] : dict) {
        const bool exempt = std::find(kExemptKeys.begin(), kExemptKeys.end(), key) != kExemptKeys.end();
        result.emplace_hint(result.end(), key, exempt ? value : scrubbed(key, value));
    }
    return result;
}

Array arrayWithPasswordsRemoved(const Array& array) {
    Array result;
    result.reserve(array.size());
    for (const auto& element : array) {
        if (const auto* dict = element.dictionary()) {
            result.emplace_back(dictionaryWithPasswordsRemoved(*dict));
        } else if (const auto* inner = element.array()) {
            result.emplace_back(arrayWithPasswordsRemoved(*inner));
        } else {
            result.push_back(element);
        }
    }
    return result;
}

}  // namespace corvane
