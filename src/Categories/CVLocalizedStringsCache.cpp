#include <CorvaneFoundation/Categories/CVLocalizedStringsCache.h>

#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/Platform/MainBundle.h>

#include <algorithm>
#include <set>
#include <utility>

namespace corvane {
namespace {

constexpr std::string_view kCacheKey = "localizedStringsCache";
constexpr std::size_t kMaxTableSize = std::size_t{16} << 20;

bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

/// The table `table` of `localization`, empty when the bundle has no such file or it is unreadable.
std::map<std::string, std::string> readTable(const Bundle& bundle, const std::string& localization,
                                             const std::string& table) {
    if (!isPlainName(localization) || !isPlainName(table)) return {};
    const auto path =
        bundle.bundlePath() / "Resources" / format("%@.lproj", localization) / format("%@.strings", table);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return {};
    auto bytes = readFile(path, kMaxTableSize);
    if (!bytes) return {};
    auto parsed = parseStringTable(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!parsed) {
        consoleLogFormat("Ignoring the string table %@: %@", path.string(), parsed.error().localizedDescription());
        return {};
    }
    return std::move(*parsed);
}

Value toValue(const CVLocalizedStringsCache::Translations& translations) {
    Dictionary outer;
    for (const auto& [localization, texts] : translations) {
        Dictionary inner;
        for (const auto& [english, translated] : texts) inner.emplace(english, Value(translated));
        outer.emplace(localization, Value(std::move(inner)));
    }
    return Value(std::move(outer));
}

/// The dictionary of an archive; entries of other kinds are left out.
CVLocalizedStringsCache::Translations fromValue(const Value& value) {
    CVLocalizedStringsCache::Translations translations;
    const Dictionary* outer = value.dictionary();
    if (!outer) return translations;
    for (const auto& [localization, texts] : *outer) {
        auto& into = translations[localization];
        if (const Dictionary* inner = texts.dictionary())
            for (const auto& [english, translated] : *inner)
                if (const std::string* text = translated.string()) into.emplace(english, *text);
    }
    return translations;
}

}  // namespace

CVLocalizedStringsCache::CVLocalizedStringsCache(std::shared_ptr<const Bundle> localizationBundle,
                                                 std::optional<std::string> localizationTable)
    : bundle_(std::move(localizationBundle)), table_(std::move(localizationTable)) {
    registerCoding();
}

void CVLocalizedStringsCache::registerCoding() {
    static std::once_flag once;
    std::call_once(once, [] {
        ClassRegistry::registerClass(
            "CVLocalizedStringsCache",
            [](KeyedUnarchiver& coder) -> std::shared_ptr<const CodedObject> { return decode(coder); });
    });
}

std::shared_ptr<CVLocalizedStringsCache> CVLocalizedStringsCache::decode(KeyedUnarchiver& coder) {
    auto cache = std::make_shared<CVLocalizedStringsCache>();
    cache->setLocalizedStringsCache(fromValue(coder.decode(kCacheKey)));
    return cache;
}

void CVLocalizedStringsCache::encode(KeyedArchiver& archiver) const {
    archiver.encode(kCacheKey, toValue(localizedStringsCache()));
}

std::size_t CVLocalizedStringsCache::localizeStrings(const std::vector<std::string>& strings) {
    std::shared_ptr<const Bundle> bundle = localizationBundle();
    if (!bundle) bundle = mainBundle();
    if (!bundle) return 0;
    const std::string table = localizationTable().value_or("Localizable");

    Translations found;
    std::set<std::size_t> positions;
    for (const std::string& localization : bundle->localizations()) {
        auto& into = found[localization];
        const auto entries = readTable(*bundle, localization, table);
        for (std::size_t i = 0; i < strings.size(); ++i) {
            auto entry = entries.find(strings[i]);
            if (entry == entries.end() || entry->second.empty()) continue;
            into.insert_or_assign(strings[i], entry->second);
            positions.insert(i);
        }
    }
    std::lock_guard guard(mutex_);
    for (auto& [localization, texts] : found) {
        auto& into = translations_[localization];
        for (auto& [english, translated] : texts) into.insert_or_assign(english, std::move(translated));
    }
    return positions.size();
}

std::optional<std::string> CVLocalizedStringsCache::localizedStringForString(std::string_view string) const {
    const Translations translations = localizedStringsCache();
    // The user's preferences first, then the rest in order, as a bundle falls back.
    std::vector<std::string> order;
    for (const std::string& language : preferredLanguages())
        if (translations.contains(language)) order.push_back(language);
    for (const auto& [localization, texts] : translations)
        if (std::find(order.begin(), order.end(), localization) == order.end()) order.push_back(localization);
    for (const std::string& localization : order) {
        const auto& texts = translations.at(localization);
        if (auto at = texts.find(std::string(string)); at != texts.end()) return at->second;
    }
    return std::nullopt;
}

std::shared_ptr<const Bundle> CVLocalizedStringsCache::localizationBundle() const {
    std::lock_guard guard(mutex_);
    return bundle_;
}

void CVLocalizedStringsCache::setLocalizationBundle(std::shared_ptr<const Bundle> bundle) {
    std::lock_guard guard(mutex_);
    bundle_ = std::move(bundle);
}

std::optional<std::string> CVLocalizedStringsCache::localizationTable() const {
    std::lock_guard guard(mutex_);
    return table_;
}

void CVLocalizedStringsCache::setLocalizationTable(std::optional<std::string> table) {
    std::lock_guard guard(mutex_);
    table_ = std::move(table);
}

CVLocalizedStringsCache::Translations CVLocalizedStringsCache::localizedStringsCache() const {
    std::lock_guard guard(mutex_);
    return translations_;
}

void CVLocalizedStringsCache::setLocalizedStringsCache(Translations translations) {
    std::lock_guard guard(mutex_);
    translations_ = std::move(translations);
}

}  // namespace corvane
