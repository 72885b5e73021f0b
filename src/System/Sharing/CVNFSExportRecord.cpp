/*
 * Converts the settings of one NFS export between three forms: a plain dictionary, a directory
 * dictionary whose options are short texts such as "ro", and one line of an exports file. The
 * readers hand what they find to the setters, and these keep conflicting settings apart: a
 * non-empty user mapping empties the other one, while a new network and a new client list displace
 * each other. When an input carries both sides of such a conflict, the order of the setter calls
 * therefore decides which survives. The helpers at the top split, escape and check tokens, so that
 * a line that is written can be read back.
 */
#include <CorvaneFoundation/System/Sharing/CVNFSExportRecord.h>

#include <CorvaneFoundation/Categories/TextComponents.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include <utility>

namespace corvane {
namespace {

constexpr std::string_view kRecordNameAttribute = "dsAttrTypeStandard:RecordName";
constexpr std::string_view kOptionsAttribute = "dsAttrTypeStandard:VFSOpts";
constexpr std::string_view kClientsAttribute = "dsAttrTypeNative:clients";

// Treats an empty text like a missing one, so setting a user, subnet or mask to "" displaces
// nothing.
bool isNonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

std::optional<std::string> textOf(const Value* value) {
    if (value && value->isString()) return *value->string();
    return std::nullopt;
}

// Accepts numbers only. A text such as "1" gives none, and the caller then leaves its attribute as
// it was.
std::optional<bool> truthOf(const Value* value) {
    if (value && value->isNumber()) return value->boolValue();
    return std::nullopt;
}

/// The texts of an array; none for another kind. Elements that are no text are skipped.
std::optional<std::vector<std::string>> textsOf(const Value* value) {
    if (!value || !value->isArray()) return std::nullopt;
    std::vector<std::string> texts;
    for (const Value& element : *value->array())
        if (element.isString()) texts.push_back(*element.string());
    return texts;
}

/// A single text counts as an array of one.
std::vector<std::string> elementsOf(const Value* value) {
    if (!value) return {};
    if (value->isString()) return {*value->string()};
    // Any other kind, such as a number, becomes an empty list here, where textsOf() would report
    // none.
    return textsOf(value).value_or(std::vector<std::string>{});
}

Array arrayOf(const std::vector<std::string>& texts) {
    return Array(texts.begin(), texts.end());
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
// pass for a control character, so paths with accented letters would be refused.
bool isControl(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

/// Whether `value` stays inside the token that it is written into: not empty, no white space or
/// control character.
bool staysInItsToken(std::string_view value) {
    if (value.empty()) return false;
    for (char c : value)
        if (isBlank(c) || isControl(c)) return false;
    return true;
}

/// Whether `value` reads back as a token of its own that is neither an option ("-") nor a comment ("#").
bool isSafeToken(std::string_view value) {
    // The first test also rules out an empty value, which must happen before front() is called.
    return staysInItsToken(value) && value.front() != '-' && value.front() != '#';
}

/// The path as the first token of a line; none for a path that holds a control character other
/// than a tab.
std::optional<std::string> escapedPath(std::string_view path) {
    std::string escaped;
    for (char c : path) {
        // A newline would end the line in the middle of the path, so such a path is refused as a
        // whole. A tab is a control character too, but it survives behind a backslash just as a
        // space does.
        if (isControl(c) && c != '\t') return std::nullopt;
        if (isBlank(c) || c == '\\' || c == '"' || c == '\'' || c == '#') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

/// Reads the path token at the start of `line` (which holds no newline); returns it and where it ends.
std::pair<std::string, std::size_t> readPathToken(std::string_view line) {
    std::string token;
    std::size_t at = 0;
    // A quote counts only as the very first character. Later ones are ordinary text, as in
    // "/it's", which is read whole.
    const bool quoted = !line.empty() && (line.front() == '"' || line.front() == '\'');
    const char quote = quoted ? line.front() : '\0';
    if (quoted) ++at;
    for (; at < line.size(); ++at) {
        const char c = line[at];
        // Inside quotes only the same quote character ends the path, and a missing one lets it run
        // to the end of the line. The closing quote is stepped over, so for "/My Docs" in double
        // quotes the returned position is 10, just behind it.
        if (quoted ? c == quote : isBlank(c) || c == '\r') {
            if (quoted) ++at;
            break;
        }
        // Drops the backslash and takes the next character literally, which undoes escapedPath().
        // A backslash at the very end has nothing to escape and is kept.
        if (c == '\\' && at + 1 < line.size()) ++at;
        token += line[at];
    }
    return {token, at};
}

// Splits at runs of spaces, tabs and carriage returns, so a line ending in "\r" leaves no stray
// character on its last token. The results are views into `text`, which has to outlive them.
std::vector<std::string_view> tokensOf(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (isBlank(text[at]) || text[at] == '\r')) ++at;
        const std::size_t start = at;
        while (at < text.size() && !isBlank(text[at]) && text[at] != '\r') ++at;
        // Blanks at the end of the text leave `start` at its end; without this test they would add
        // an empty token.
        if (at > start) tokens.push_back(text.substr(start, at - start));
    }
    return tokens;
}

}  // namespace

// ---- Properties and their invariants

void CVNFSExportRecord::setMapAllUser(std::optional<std::string> user) {
    // The other mapping becomes an empty text, not an unset one, so dictionary() still lists it
    // while the directory form and the file line leave it out. An empty or missing `user` leaves
    // the other mapping alone.
    if (isNonEmpty(user)) mapRootUser_ = std::string();
    mapAllUser_ = std::move(user);
}

void CVNFSExportRecord::setMapRootUser(std::optional<std::string> user) {
    // Mirrors setMapAllUser(): whichever mapping is set last to a non-empty user wins.
    if (isNonEmpty(user)) mapAllUser_ = std::string();
    mapRootUser_ = std::move(user);
}

void CVNFSExportRecord::setNetworkSubnet(std::optional<std::string> subnet) {
    // The comparison has to come before the move below. Setting the subnet that is already stored
    // keeps the clients; only a different, non-empty one drops them.
    if (isNonEmpty(subnet) && subnet != networkSubnet_) clients_.reset();
    networkSubnet_ = std::move(subnet);
}

void CVNFSExportRecord::setNetworkMask(std::optional<std::string> mask) {
    if (isNonEmpty(mask) && mask != networkMask_) clients_.reset();
    networkMask_ = std::move(mask);
}

void CVNFSExportRecord::setSecurityMechanisms(std::optional<std::vector<std::string>> mechanisms) {
    securityMechanisms_ = std::move(mechanisms);
}

// The counterpart of the network setters: a non-empty list that differs from the stored one drops
// both subnet and mask. An empty or missing list is stored without touching the network.
void CVNFSExportRecord::setClients(std::optional<std::vector<std::string>> clients) {
    if (clients && !clients->empty() && clients != clients_) {
        networkSubnet_.reset();
        networkMask_.reset();
    }
    clients_ = std::move(clients);
}

// ---- Construction

CVNFSExportRecord CVNFSExportRecord::recordWithDictionary(const Dictionary& dictionary) {
    CVNFSExportRecord record;
    // The record is new, so the adding form is enough and nothing has to be cleared first.
    record.addAttributesFromDictionary(dictionary);
    return record;
}

CVNFSExportRecord CVNFSExportRecord::recordWithDSDictionary(const Dictionary& dsDictionary) {
    CVNFSExportRecord record;
    record.addAttributesFromDSDictionary(dsDictionary);
    return record;
}

CVNFSExportRecord CVNFSExportRecord::recordWithNfsExportFileLine(std::string_view line) {
    CVNFSExportRecord record;
    record.setAttributesFromNfsExportFileLine(line);
    return record;
}

// ---- Dictionary form

Dictionary CVNFSExportRecord::dictionary() const {
    Dictionary dict;
    // Leaves out unset attributes only. An empty text or a false flag is still written, so a
    // reader can tell "set to nothing" from "never set".
    auto put = [&dict](std::string_view key, const auto& value) {
        if (value) dict.insert_or_assign(std::string(key), Value(*value));
    };
    put("_id_", identifier());
    // Written only for a deleted record. Since a missing key changes nothing on reading, merging
    // such a dictionary does not take an earlier mark away.
    if (deleted_) dict.insert_or_assign("_obsoleteid_", true);
    put("path", path());
    put("shareAllDirectories", allowsMountingOfSubdirectories_);
    put("mapAllUser", mapAllUser_);
    put("mapRootUser", mapRootUser_);
    put("networkSubnet", networkSubnet_);
    put("networkMask", networkMask_);
    put("isReadOnly", readOnly_);
    if (securityMechanisms_) dict.insert_or_assign("securityMechanisms", arrayOf(*securityMechanisms_));
    if (clients_) dict.insert_or_assign("clients", arrayOf(*clients_));
    return dict;
}

// Merges: a key that is missing or holds a value of the wrong kind leaves its attribute unchanged.
void CVNFSExportRecord::addAttributesFromDictionary(const Dictionary& dict) {
    auto find = [&dict](std::string_view key) -> const Value* {
        const auto it = dict.find(key);
        return it == dict.end() ? nullptr : &it->second;
    };
    if (auto text = textOf(find("_id_"))) setIdentifier(std::move(text));
    if (auto text = textOf(find("path"))) setPath(std::move(text));
    if (auto truth = truthOf(find("_obsoleteid_"))) setDeleted(*truth);
    if (auto truth = truthOf(find("shareAllDirectories"))) setAllowsMountingOfSubdirectories(*truth);
    if (auto text = textOf(find("mapAllUser"))) setMapAllUser(std::move(text));
    // Comes after mapAllUser, so the root mapping wins if both are non-empty. An empty one, as
    // dictionary() writes it for the displaced side, leaves the other intact.
    if (auto text = textOf(find("mapRootUser"))) setMapRootUser(std::move(text));
    if (auto text = textOf(find("networkSubnet"))) setNetworkSubnet(std::move(text));
    if (auto text = textOf(find("networkMask"))) setNetworkMask(std::move(text));
    if (auto truth = truthOf(find("isReadOnly"))) setReadOnly(*truth);
    if (auto texts = textsOf(find("securityMechanisms"))) setSecurityMechanisms(std::move(texts));
    // Read after the subnet and mask, so a non-empty list that is new to the record displaces
    // them.
    if (auto texts = textsOf(find("clients"))) setClients(std::move(texts));
}

void CVNFSExportRecord::setAttributesFromDictionary(const Dictionary& dictionary) {
    // Clears first, because the adding form would keep attributes that the dictionary does not
    // mention.
    removeAllAttributes();
    addAttributesFromDictionary(dictionary);
}

// ---- Directory form

Dictionary CVNFSExportRecord::dsDictionary() const {
    Dictionary dict;
    // The identifier travels as the record name. The path and the deleted mark have no entry of
    // their own in this form.
    if (auto name = identifier()) dict.insert_or_assign(std::string(kRecordNameAttribute), *name);

    std::vector<std::string> options;
    if (allowsMountingOfSubdirectories()) options.emplace_back("alldirs");
    if (isNonEmpty(mapAllUser_)) options.push_back(format("%@%@", "mapall=", *mapAllUser_));
    if (isNonEmpty(mapRootUser_)) options.push_back(format("%@%@", "maproot=", *mapRootUser_));
    // Subnet and mask are tested for presence only, so an empty one is written as "network=" and
    // reads back as an empty text. Empty user mappings are left out instead.
    if (networkSubnet_) options.push_back(format("%@%@", "network=", *networkSubnet_));
    if (networkMask_) options.push_back(format("%@%@", "mask=", *networkMask_));
    if (isReadOnly()) options.emplace_back("ro");
    if (securityMechanisms_) options.push_back(format("%@%@", "sec=", joinTexts(*securityMechanisms_, ":")));
    // A single option is stored as a plain text, several as an array, and with none the key is
    // absent. elementsOf() accepts all three when reading.
    if (options.size() == 1)
        dict.insert_or_assign(std::string(kOptionsAttribute), options.front());
    else if (options.size() > 1)
        dict.insert_or_assign(std::string(kOptionsAttribute), arrayOf(options));

    if (clients_ && !clients_->empty()) dict.insert_or_assign(std::string(kClientsAttribute), arrayOf(*clients_));
    return dict;
}

void CVNFSExportRecord::addAttributesFromDSDictionary(const Dictionary& dict) {
    auto find = [&dict](std::string_view key) -> const Value* {
        const auto it = dict.find(key);
        return it == dict.end() ? nullptr : &it->second;
    };
    // With several record names the last one becomes the identifier.
    if (const auto names = elementsOf(find(kRecordNameAttribute)); !names.empty()) setIdentifier(names.back());

    // Options take effect in the order they are listed, so of "mapall=a" and "maproot=b" the later
    // one stays. Unknown options are ignored.
    for (const std::string& option : elementsOf(find(kOptionsAttribute))) {
        const std::string_view text = option;
        // Gives the text behind the prefix: "maproot=nobody" yields "nobody", and "maproot=" alone
        // yields an empty text, which still counts as a match.
        auto rest = [&text](std::string_view prefix) -> std::optional<std::string> {
            if (!text.starts_with(prefix)) return std::nullopt;
            return std::string(text.substr(prefix.size()));
        };
        if (text == "alldirs")
            setAllowsMountingOfSubdirectories(true);
        else if (text == "ro")
            setReadOnly(true);
        else if (auto user = rest("mapall="))
            setMapAllUser(std::move(user));
        else if (auto root = rest("maproot="))
            setMapRootUser(std::move(root));
        else if (auto subnet = rest("network="))
            setNetworkSubnet(std::move(subnet));
        else if (auto mask = rest("mask="))
            setNetworkMask(std::move(mask));
        else if (auto mechanisms = rest("sec="))
            setSecurityMechanisms(splitText(*mechanisms, ':'));
    }

    // Runs after the options, so a non-empty client list displaces a network given there. An
    // attribute without texts stores an empty list and keeps the network.
    if (const Value* clients = find(kClientsAttribute)) setClients(elementsOf(clients));
}

void CVNFSExportRecord::setAttributesFromDSDictionary(const Dictionary& dsDictionary) {
    removeAllAttributes();
    addAttributesFromDSDictionary(dsDictionary);
}

// ---- Exports-file line

std::optional<std::string> CVNFSExportRecord::nfsExportFileLine() const {
    auto path = escapedPath(this->path().value_or(std::string()));
    if (!path) return std::nullopt;
    std::string line = *path + " ";
    // Collects the verdict on every value while the line is being built; it is acted on once, at
    // the end.
    bool safe = true;
    // A value joined to its option may begin with "-" ("-maproot=-2"); one that stands alone may not.
    auto item = [&](std::string_view option, const std::string& value) {
        safe = safe && staysInItsToken(value);
        line += format(" %@%@", option, value);
    };
    // For options whose value is a token of its own. A value starting with "-" would be read back
    // as the next option, hence the stricter test.
    auto separateItem = [&](std::string_view option, const std::string& value) {
        safe = safe && isSafeToken(value);
        line += format(" %@ %@", option, value);
    };
    if (allowsMountingOfSubdirectories()) line += " -alldirs";
    if (isReadOnly()) line += " -ro";
    if (isNonEmpty(mapAllUser_)) item("-mapall=", *mapAllUser_);
    if (isNonEmpty(mapRootUser_)) item("-maproot=", *mapRootUser_);
    if (securityMechanisms_ && !securityMechanisms_->empty()) {
        // The mechanisms are joined with ":", so a name that contains one would come back as two.
        for (const std::string& mechanism : *securityMechanisms_)
            safe = safe && staysInItsToken(mechanism) && mechanism.find(':') == std::string::npos;
        line += format(" %@%@", "-sec=", joinTexts(*securityMechanisms_, ":"));
    }
    if (isNonEmpty(networkSubnet_)) separateItem("-network", *networkSubnet_);
    if (isNonEmpty(networkMask_)) separateItem("-mask", *networkMask_);
    if (clients_ && !clients_->empty()) {
        for (const std::string& client : *clients_) safe = safe && isSafeToken(client);
        line += " " + joinTexts(*clients_, " ");
    }
    // One unfit value withholds the whole line. Leaving out just that value could export the path
    // with other rules than the record holds.
    if (!safe) return std::nullopt;
    return line + "\n";
}

// Reads up to the first newline and ignores the rest. The path and the two flags are assigned for
// every line; the other attributes change only if the line gives them a value.
void CVNFSExportRecord::setAttributesFromNfsExportFileLine(std::string_view text) {
    const std::string_view line = text.substr(0, text.find('\n'));
    const auto [path, pathEnd] = readPathToken(line);
    // A path that is not valid UTF-8 unsets the attribute.
    setPath(isValidUtf8(path) ? std::optional<std::string>(path) : std::nullopt);

    const std::vector<std::string_view> tokens = tokensOf(line.substr(pathEnd));
    bool subdirectories = false;
    bool readOnly = false;
    bool hasNetwork = false;
    std::optional<std::string> mapAll, mapRoot, subnet, mask;
    std::optional<std::vector<std::string>> mechanisms;
    std::size_t clientsStart = 0;  // the first token after the last option
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string_view token = tokens[i];
        // Tokens that are no option are passed over here. Unknown options move `clientsStart` too,
        // so the clients begin behind the last token with a leading "-".
        if (!token.starts_with('-')) continue;
        clientsStart = i + 1;
        // The value of an option: the rest of its token, or else the next token that is no option.
        auto valueAfter = [&](std::string_view prefix) -> std::optional<std::string> {
            if (token.size() > prefix.size()) return std::string(token.substr(prefix.size()));
            if (i + 1 < tokens.size() && !tokens[i + 1].starts_with('-')) {
                clientsStart = ++i + 1;
                return std::string(tokens[i]);
            }
            return std::nullopt;
        };
        if (token == "-alldirs") {
            subdirectories = true;
        } else if (token == "-ro") {
            readOnly = true;
        } else if (token.starts_with("-mapall=")) {
            // The first value of a repeated option wins. valueAfter() is still called for the
            // repeats, so that a value in a separate token is consumed.
            if (auto value = valueAfter("-mapall="); value && !mapAll) mapAll = std::move(value);
        } else if (token.starts_with("-maproot=")) {
            if (auto value = valueAfter("-maproot="); value && !mapRoot) mapRoot = std::move(value);
        } else if (token.starts_with("-sec=")) {
            if (auto value = valueAfter("-sec="); value && !mechanisms) mechanisms = splitText(*value, ':');
        } else if (token == "-network") {
            hasNetwork = true;
            if (auto value = valueAfter("-network"); value && !subnet) subnet = std::move(value);
        } else if (token == "-mask") {
            if (auto value = valueAfter("-mask"); value && !mask) mask = std::move(value);
        }
    }

    setAllowsMountingOfSubdirectories(subdirectories);
    setReadOnly(readOnly);
    if (mapAll) setMapAllUser(std::move(mapAll));
    // Applied after the other mapping whatever their order in the line, so the root user wins if
    // both are given.
    if (mapRoot) setMapRootUser(std::move(mapRoot));
    if (mechanisms) setSecurityMechanisms(std::move(mechanisms));
    if (subnet) setNetworkSubnet(std::move(subnet));
    if (mask) setNetworkMask(std::move(mask));
    // Clients are taken only from a line without "-network". In "/a -ro -maproot=nobody h1 h2" the
    // tokens behind the path are numbered from 0, `clientsStart` ends at 2, and h1 and h2 are the
    // clients. Without options it stays 0 and all tokens count.
    if (!hasNetwork && clientsStart < tokens.size()) {
        std::vector<std::string> clients;
        for (std::size_t i = clientsStart; i < tokens.size(); ++i)
            if (!tokens[i].starts_with('-')) clients.emplace_back(tokens[i]);
        if (!clients.empty()) setClients(std::move(clients));
    }
}

}  // namespace corvane
