#pragma once

#include <CorvaneFoundation/Monitoring/Rules/CVEventMonitorRule.h>
#include <CorvaneFoundation/Platform/CodedObject.h>
#include <CorvaneFoundation/Platform/Error.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

using CVEventMonitorRules = std::vector<std::shared_ptr<CVEventMonitorRule>>;

/// The event monitor's rules: every "*.plist" file of the rules folder, read into rules, and written
/// back one file at a time, only where a rule changed. The rules folder is "config" → "rulesPath"
/// of "/private/etc/emond.d/emond.plist", else the product's own; both under the product root.
///
/// Archived as "CVEventMonitorConfig" with "rulesByFile". Not thread-safe.
class CORVANE_EXPORT CVEventMonitorConfig final : public CodedObject {
public:
    static constexpr const char* kClassName = "CVEventMonitorConfig";

    CVEventMonitorConfig();

    /// Reads every rules file; on success the rules replace those held. Fails, keeping them, when the
    /// folder cannot be listed or an element of a file is no dictionary ("Failed to load rule %lu
    /// from %@"). A file that is unreadable or no array counts as empty.
    [[nodiscard]] Result<void> read();
    /// Writes each file that holds a dirty rule, atomically and in the format it was read in, and
    /// cleans its rules. A file that cannot be written fails the call ("Failed to write rules file
    /// to %@", the last such file) after the others were written.
    [[nodiscard]] Result<void> synchronize();

    /// The rules, in file order, whose event types share one with `eventTypes`; all with none.
    CVEventMonitorRules rulesForEventTypes(const std::optional<std::set<std::string>>& eventTypes) const;
    CVEventMonitorRules rulesForEventType(const std::string& eventType) const;

    const std::map<std::string, CVEventMonitorRules>& rulesByFilePath() const { return rulesByFilePath_; }
    void setRulesByFilePath(std::map<std::string, CVEventMonitorRules> rules) { rulesByFilePath_ = std::move(rules); }
    /// Stored for callers; the library neither fills nor reads them.
    const ValueSet& allEmailAddressesCache() const { return allEmailAddressesCache_; }
    void setAllEmailAddressesCache(ValueSet addresses) { allEmailAddressesCache_ = std::move(addresses); }
    const Dictionary& eventTypesByEmailAddressCache() const { return eventTypesByEmailAddressCache_; }
    void setEventTypesByEmailAddressCache(Dictionary types) { eventTypesByEmailAddressCache_ = std::move(types); }

    std::string className() const override { return kClassName; }
    void encode(KeyedArchiver& archiver) const override;
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver& coder);
    /// Registers the archived classes; a made config does it itself.
    static void registerClasses();

private:
    std::map<std::string, CVEventMonitorRules> rulesByFilePath_;
    std::map<std::string, PropertyListFormat> formatByFilePath_;
    ValueSet allEmailAddressesCache_;
    Dictionary eventTypesByEmailAddressCache_;
};

}  // namespace corvane
