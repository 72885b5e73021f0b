#pragma once

#include <CorvaneFoundation/Platform/CodedObject.h>
#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// Something on the server that an administrator should see: its type (the class that describes
/// it), the alert bundle that defines that class, its dates and free attributes. Each kind of alert
/// is a subclass that an alert bundle registers by name (CVAlertBundles.h).
///
/// Archived as "CVAlert" with "bundle", "type", "identifier", the four dates and "attributes" (a
/// binary property list in a data field). Every property may be read and set from any thread.
class CORVANE_EXPORT CVAlert : public CodedObject, public std::enable_shared_from_this<CVAlert> {
public:
    static constexpr const char* kClassName = "CVAlert";

    /// A plain alert that describes itself: type "CVAlert", the library's bundle, made now.
    CVAlert();
    ~CVAlert() override;

    /// A new plain alert of `type` from `bundle`, made now.
    static std::shared_ptr<CVAlert> alertWithType(std::string type, std::string bundle);
    /// A new plain alert with the other's bundle, type, identifier, dates and attributes.
    static std::shared_ptr<CVAlert> alertWithAlert(const CVAlert& alert);

    struct Subclassed {
        std::shared_ptr<CVAlert> alert;  ///< the subclass instance, or this alert when there is none
        std::optional<Error> error;      ///< "Alert type %@ not found." or "Alert bundle %@ not found."
    };
    /// An instance of the subclass registered under type(), made from this alert, loading its bundle
    /// (or else every alert bundle) when the class is not registered yet.
    Subclassed alertSubclass();
    /// Takes every field of `other` but recoveryOptionLastRun: what a subclass instance made by name
    /// is given.
    void takeFieldsOf(const CVAlert& other);

    std::string bundle() const;
    void setBundle(std::string bundle);
    std::string type() const;
    void setType(std::string type);
    std::string identifier() const;
    void setIdentifier(std::string identifier);
    std::optional<Date> creationDate() const;
    void setCreationDate(std::optional<Date> date);
    std::optional<Date> sentDate() const;
    void setSentDate(std::optional<Date> date);
    std::optional<Date> readDate() const;
    void setReadDate(std::optional<Date> date);
    std::optional<Date> resolvedDate() const;
    void setResolvedDate(std::optional<Date> date);
    /// When a recovery action last ran; neither archived nor copied.
    std::optional<Date> recoveryOptionLastRun() const;
    void setRecoveryOptionLastRun(std::optional<Date> date);
    Dictionary attributes() const;
    void setAttributes(Dictionary attributes);

    /// Sets one attribute, or removes it when `value` is absent.
    void setValueForAttribute(std::optional<Value> value, const std::string& key);
    /// The attribute under `key`: the reading of any key the class does not define.
    std::optional<Value> valueForUndefinedKey(const std::string& key) const;
    /// The attributes, then each set field under its name, replacing an attribute of that name.
    static Dictionary dictionaryWithAlert(const CVAlert& alert);

    /// The class names of the recovery actions (CVAlertAction subclasses); none in the base.
    virtual std::vector<std::string> recoveryOptions() const { return {}; }
    virtual std::optional<std::string> imageName() const { return std::nullopt; }
    /// The texts in `localization` (the user's preferred one when absent); subclasses override them.
    virtual std::string subjectWithLocalization(const std::optional<std::string>& localization) const;
    virtual std::string messageWithLocalization(const std::optional<std::string>& localization) const;
    /// The preferred texts; when the text method throws, the class name or the identifier.
    std::string subject() const;
    std::string message() const;
    /// `key` in the "Localizable" table of the bundle that holds the class named by type(), for
    /// `localization`; else the bundle's preferred text for it; else `key`.
    std::string localizedString(const std::string& key, const std::optional<std::string>& localization) const;

    std::string className() const override;
    void encode(KeyedArchiver& archiver) const override;
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver& coder);
    /// Registers "CVAlert" for decoding; a made alert does it itself.
    static void registerClasses();

protected:
    /// For subclasses: an alert that describes itself as `ownClassName`.
    explicit CVAlert(std::string ownClassName);

private:
    struct Fields {
        std::string bundle, type, identifier;
        std::optional<Date> creationDate, sentDate, readDate, resolvedDate, recoveryOptionLastRun;
        Dictionary attributes;
    };
    Fields fields() const;

    std::string ownClassName_;
    mutable std::mutex mutex_;
    Fields fields_;
};

}  // namespace corvane
