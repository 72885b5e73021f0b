#pragma once

#include <CorvaneFoundation/Platform/Bundle.h>
#include <CorvaneFoundation/Platform/CodedObject.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class KeyedUnarchiver;

/// Collects the translations of some English texts from every localization of a bundle's string table,
/// keeps them in a dictionary that travels in keyed archives, and later answers a text's translation for
/// the user's preferred language from that dictionary alone, without the bundle.
///
/// Archived as "CVLocalizedStringsCache" with the dictionary under "localizedStringsCache"; the bundle
/// and table are not archived. Thread-safe: each property is read and replaced whole under a lock.
class CORVANE_EXPORT CVLocalizedStringsCache final : public CodedObject {
public:
    /// Localization name ("de", as the bundle names its localizations) to English text to translation.
    using Translations = std::map<std::string, std::map<std::string, std::string>>;

    /// A cache with no translations yet. A null bundle means the program's (Platform/MainBundle.h); a
    /// null table means "Localizable".
    explicit CVLocalizedStringsCache(std::shared_ptr<const Bundle> localizationBundle = {},
                                     std::optional<std::string> localizationTable = {});

    /// Registers the archived class, so that archives holding caches can be decoded; made caches
    /// register it themselves. Idempotent and thread-safe.
    static void registerCoding();
    /// The cache that `coder` holds, with no bundle and no table.
    static std::shared_ptr<CVLocalizedStringsCache> decode(KeyedUnarchiver& coder);

    /// Adds the translations that each localization's table has for `strings` (non-empty entries only;
    /// other entries stay as they are) and returns how many of the given positions were found in at least
    /// one localization. 0 when there is no bundle.
    std::size_t localizeStrings(const std::vector<std::string>& strings);

    /// The translation of `string` in the localization that the user prefers most among those that
    /// have one; null when none has.
    std::optional<std::string> localizedStringForString(std::string_view string) const;

    std::shared_ptr<const Bundle> localizationBundle() const;
    void setLocalizationBundle(std::shared_ptr<const Bundle> bundle);
    std::optional<std::string> localizationTable() const;
    void setLocalizationTable(std::optional<std::string> table);
    Translations localizedStringsCache() const;
    void setLocalizedStringsCache(Translations translations);

    std::string className() const override { return "CVLocalizedStringsCache"; }
    void encode(KeyedArchiver& archiver) const override;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Bundle> bundle_;
    std::optional<std::string> table_;
    Translations translations_;
};

}  // namespace corvane
