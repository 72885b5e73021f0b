/*
 * Builds the ordered list of languages to use, best first. A list set by the program replaces the
 * one from the environment, and "en" closes either list unless it is already there. The chosen
 * list is shared by all threads and is touched only under its mutex.
 */
#include <CorvaneFoundation/Platform/Bundle.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace corvane {
namespace {

std::mutex& languagesMutex() {
    // Allocated once and never freed, so that code running during static destruction can still
    // lock it.
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::vector<std::string>& chosenLanguages() {
    // Never freed, for the same reason as its mutex. Hold that mutex while using the reference.
    static auto* languages = new std::vector<std::string>;
    return *languages;
}

void addOnce(std::vector<std::string>& languages, std::string language) {
    // The first occurrence keeps its place, so a repeated language does not change the order.
    if (!language.empty() && std::find(languages.begin(), languages.end(), language) == languages.end())
        languages.push_back(std::move(language));
}

/// "de_DE.UTF-8@euro" adds "de_DE" and "de"; the POSIX locales name no language and add nothing.
void addPosixName(std::vector<std::string>& languages, std::string_view name) {
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return;
    addOnce(languages, std::string(name));
    if (const std::size_t cut = name.find_first_of("_-"); cut != std::string_view::npos)
        addOnce(languages, std::string(name.substr(0, cut)));
}

std::vector<std::string> languagesFromEnvironment() {
    std::vector<std::string> languages;
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string_view rest = list;
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            // With LANGUAGE set to "de_AT:fr" the list becomes de_AT, de, fr. Without a colon the
            // count is npos and the whole rest is taken; empty parts, as in "de::fr", add nothing.
            addPosixName(languages, rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            addPosixName(languages, value);
            // Only the first variable that is set and not empty counts, even when its value is "C"
            // and adds nothing.
            break;
        }
    }
    return languages;
}

}  // namespace

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> languages;
    {
        std::lock_guard guard(languagesMutex());
        // Copied under the lock, so the rest works on a list that no other thread can change.
        languages = chosenLanguages();
    }
    if (languages.empty()) languages = languagesFromEnvironment();
    addOnce(languages, "en");
    return languages;
}

void setPreferredLanguages(std::vector<std::string> languages) {
    std::lock_guard guard(languagesMutex());
    // An empty list brings the languages of the environment back.
    chosenLanguages() = std::move(languages);
}

}  // namespace corvane
