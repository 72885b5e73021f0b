#include <CorvaneFoundation/Platform/Locale.h>

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace corvane {
namespace {

constexpr std::string_view kFallbackLocale = "en_US";

std::mutex& localeMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::string& chosenLocale() {
    static auto* name = new std::string;
    return *name;
}

/// "de_DE.UTF-8@euro" gives "de_DE"; the POSIX locales, which name no language, give English.
std::string localeFromPosixName(std::string_view posix) {
    posix = posix.substr(0, posix.find_first_of(".@"));
    if (posix.empty() || posix == "C" || posix == "POSIX") return std::string(kFallbackLocale);
    return std::string(posix);
}

std::string localeFromEnvironment() {
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return localeFromPosixName(value);
    }
    return std::string(kFallbackLocale);
}

/// Formatters made once per locale and style or pattern. ICU's formatters are not safe for
/// concurrent use, so each is used under the cache's lock.
class FormatterCache final {
public:
    template <class Make>
    std::string format(const std::string& locale, const std::string& key, double value, Make make) {
        std::lock_guard guard(mutex_);
        auto at = formatters_.find({locale, key});
        if (at == formatters_.end())
            at = formatters_.emplace(std::pair{locale, key}, make(icu::Locale(locale.c_str()))).first;
        icu::UnicodeString text;
        if (at->second) {
            at->second->format(value, text);
        } else {
            text = icu::UnicodeString::fromUTF8(std::to_string(value));
        }
        std::string out;
        return text.toUTF8String(out);
    }

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::unique_ptr<icu::NumberFormat>> formatters_;
};

FormatterCache& formatterCache() {
    static auto* cache = new FormatterCache;
    return *cache;
}

std::unique_ptr<icu::NumberFormat> makeDecimalFormatter(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> formatter(icu::NumberFormat::createInstance(locale, UNUM_DECIMAL, status));
    if (U_FAILURE(status)) return nullptr;
    return formatter;
}

std::unique_ptr<icu::NumberFormat> makePlainFormatter(const icu::Locale& locale) {
    auto formatter = makeDecimalFormatter(locale);
    if (!formatter) return nullptr;
    formatter->setGroupingUsed(false);
    // ICU writes the shortest text that reads back as the same double, so this bound only stops
    // it from cutting that text short.
    formatter->setMaximumFractionDigits(340);
    return formatter;
}

std::string symbol(icu::DecimalFormatSymbols::ENumberFormatSymbol which) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(icu::Locale(currentLocaleName().c_str()), status);
    std::string out;
    if (U_FAILURE(status)) return which == icu::DecimalFormatSymbols::kDecimalSeparatorSymbol ? "." : ",";
    return symbols.getSymbol(which).toUTF8String(out);
}

}  // namespace

std::string currentLocaleName() {
    {
        std::lock_guard guard(localeMutex());
        if (!chosenLocale().empty()) return chosenLocale();
    }
    return localeFromEnvironment();
}

void setCurrentLocaleName(std::string name) {
    std::lock_guard guard(localeMutex());
    chosenLocale() = std::move(name);
}

std::string formatNumber(double value, NumberStyle style) {
    switch (style) {
        case NumberStyle::Plain:
            return formatterCache().format(currentLocaleName(), "plain", value, makePlainFormatter);
        case NumberStyle::Decimal:
            return formatterCache().format(currentLocaleName(), "decimal", value, makeDecimalFormatter);
    }
    return std::to_string(value);
}

std::string formatInteger(std::int64_t value, NumberStyle style) {
    // Doubles hold integers exactly only up to 2^53; beyond, the plain text is the exact one.
    constexpr std::int64_t kExact = std::int64_t{1} << 53;
    if (style == NumberStyle::Plain && (value > kExact || value < -kExact)) return std::to_string(value);
    return formatNumber(static_cast<double>(value), style);
}

std::string formatNumberWithPattern(double value, std::string_view pattern) {
    const std::string key = "pattern:" + std::string(pattern);
    return formatterCache().format(
        currentLocaleName(), key, value, [&](const icu::Locale& locale) -> std::unique_ptr<icu::NumberFormat> {
            UErrorCode status = U_ZERO_ERROR;
            auto symbols = std::make_unique<icu::DecimalFormatSymbols>(locale, status);
            if (U_FAILURE(status)) return makeDecimalFormatter(locale);
            const icu::UnicodeString text =
                icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
            auto formatter = std::make_unique<icu::DecimalFormat>(text, symbols.release(), status);
            if (U_FAILURE(status)) return makeDecimalFormatter(locale);
            formatter->setRoundingMode(icu::DecimalFormat::kRoundHalfEven);
            // Grouping is on even when the pattern shows none; the locale's usual group of three.
            if (pattern.find(',') == std::string_view::npos) formatter->setGroupingSize(3);
            formatter->setGroupingUsed(true);
            return formatter;
        });
}

std::string decimalSeparator() {
    return symbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
}

}  // namespace corvane
