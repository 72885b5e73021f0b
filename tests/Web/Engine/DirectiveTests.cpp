/*
 * Pins down the text that the directive records write into a site's configuration, without
 * starting Apache. Fixed records are compared with their exact output, and settings dictionaries
 * are read in and written out again. Values with blanks, quotes, backslashes and line feeds then
 * go through the records' reconstruct methods, and apacheWords splits the lines again to show that
 * such a value is still one argument. The quoting helpers are checked against each other: what
 * directiveWord and quotedContent write, argumentValue must read back as the value that
 * directiveValue gives.
 */
#include "ApacheWords.h"

#include "Web/Engine/Alias.h"
#include "Web/Engine/DirectiveText.h"
#include "Web/Engine/NetworkAccess.h"
#include "Web/Engine/OptionsConfig.h"
#include "Web/Engine/Proxy.h"
#include "Web/Engine/Realm.h"
#include "Web/Engine/Redirect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace corvane::web {
namespace {

using testing::apacheWords;

// Returns the lines without their line feeds: "a\nb\n" gives "a" and "b", and empty text gives no
// lines. Text after the last line feed is reported and left out of the result. The check is an
// EXPECT because ASSERT macros cannot be used in a function that returns a value.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "text must end with a line feed";
    return lines;
}

TEST(Directives, WriteTheExactTextOfEachRecord) {
    // Four shapes of proxy. One URL without parameters is written directly, but the path /auth
    // goes through a balancer even with one URL. Two URLs need a balancer, and no URL at all
    // writes "!", which excludes the path from proxying. The balancer's name joins the argument
    // "W", a dash and the path with its slashes turned into dashes, so /a/b gives W--a-b. The
    // parameters follow the balancer after a blank, and that blank stays when they are empty, as
    // the expected /auth line shows.
    Proxy webcal{"/webcal", std::vector<std::string>{"http://localhost:8008/"}, ""};
    Proxy auth{"/auth", std::vector<std::string>{"http://localhost:9000/"}, ""};
    Proxy pair{"/a/b", std::vector<std::string>{"http://localhost:1/", "http://localhost:2/"}, "lbmethod=byrequests"};
    Proxy excluded{"/x", std::vector<std::string>{}, ""};

    // The constructor argument is the match type: 0 writes Alias or Redirect, 1 writes AliasMatch
    // or RedirectMatch.
    Alias alias(0);
    alias.urlPathOrRegularExpression = "/icons";
    alias.fileSystemPath = "/usr/share/icons";
    Alias aliasMatch(1);
    aliasMatch.urlPathOrRegularExpression = "^/docs/(.*)$";
    aliasMatch.fileSystemPath = "/srv/docs/$1";

    Redirect permanent(0);
    permanent.status = "301";
    permanent.urlPathOrRegularExpression = "/a";
    permanent.destinationURL = "/b";
    Redirect match(1);
    match.urlPathOrRegularExpression = "^/old/(.*)";
    match.destinationURL = "https://shop/$1";
    // Settings without a status key clear the status, so the directive is written without one.
    // `match` above never goes through setSettings and keeps the 302 it was constructed with.
    Redirect statusless(0);
    const Dictionary statuslessSettings{{"urlPathOrRegularExpression", "/a"}, {"destinationURL", "/b"}};
    statusless.setSettings(&statuslessSettings);

    NetworkAccess access;
    access.urlPath = "/private";
    access.allowedAddresses = std::vector<std::string>{"10.0.0.0/8", "192.168.1.7"};

    // The options cases show that only signed words change a setting: "Indexes" without a sign
    // leaves -Indexes, and "None" changes nothing. Case is ignored and the last word wins, so
    // +Indexes, -indexes, +INDEXES ends as +Indexes. "All" is written in front of the signed
    // options; without it two blanks follow "Options". A network access needs both a path and an
    // address, otherwise its text is empty.
    const struct {
        const char* what;
        std::string text;
        std::string expected;
    } cases[] = {
        {"options from Indexes FollowSymLinks", OptionsConfig::fromArgs({"Indexes", "FollowSymLinks"}).reconstruct(),
         "\t\tOptions  -Indexes -ExecCGI -Includes +MultiViews\n"},
        {"options, later words win",
         OptionsConfig::fromArgs({"-MultiViews", "+Indexes", "-indexes", "+INDEXES"}).reconstruct(),
         "\t\tOptions  +Indexes -ExecCGI -Includes -MultiViews\n"},
        {"options with All", OptionsConfig::fromArgs({"All", "+ExecCGI", "+includes", "None"}).reconstruct(),
         "\t\tOptions All -Indexes +ExecCGI +Includes +MultiViews\n"},
        {"proxy with one URL", webcal.reconstruct("W"),
         "\tProxyPass /webcal http://localhost:8008/\n\tProxyPassReverse /webcal http://localhost:8008/\n"},
        {"proxy under /auth", auth.reconstruct("W"),
         "\tProxyPass /auth balancer://balancer-group-webapp-W--auth \n"
         "\tProxyPassReverse /auth balancer://balancer-group-webapp-W--auth\n"
         "\t\tBalancerMember balancer://balancer-group-webapp-W--auth http://localhost:9000/\n"},
        {"proxy with two URLs", pair.reconstruct("W"),
         "\tProxyPass /a/b balancer://balancer-group-webapp-W--a-b lbmethod=byrequests\n"
         "\tProxyPassReverse /a/b balancer://balancer-group-webapp-W--a-b\n"
         "\t\tBalancerMember balancer://balancer-group-webapp-W--a-b http://localhost:1/\n"
         "\t\tBalancerMember balancer://balancer-group-webapp-W--a-b http://localhost:2/\n"},
        {"proxy without URLs", excluded.reconstruct("W"), "\tProxyPass /x !\n"},
        {"alias", alias.reconstruct(), "\tAlias /icons \"/usr/share/icons\"\n"},
        {"alias match", aliasMatch.reconstruct(), "\tAliasMatch ^/docs/(.*)$ \"/srv/docs/$1\"\n"},
        {"redirect", permanent.reconstruct(), "\tRedirect 301 /a /b\n"},
        {"redirect match keeps its first status", match.reconstruct(),
         "\tRedirectMatch 302 ^/old/(.*) https://shop/$1\n"},
        {"redirect without a status", statusless.reconstruct(), "\tRedirect /a /b\n"},
        {"network access", access.reconstruct(),
         "\t<LocationMatch \"^/private/?\">\n\t\tRequire ip 10.0.0.0/8\n\t\tRequire ip 192.168.1.7\n"
         "\t\tRequire local\n\t</LocationMatch>\n"},
        {"network access without addresses", NetworkAccess{"/private", std::vector<std::string>{}}.reconstruct(), ""},
        {"network access without a path",
         NetworkAccess{std::nullopt, std::vector<std::string>{"10.0.0.1"}}.reconstruct(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
}

TEST(Directives, RealmBlocks) {
    Realm realm;
    realm.folder = "/Library/Corvane/Web/Data/Sites/shop/private";
    // The empty name must disappear from the Require line, and the name with a blank must be
    // quoted there, or Apache would read it as two groups.
    realm.browseGroups = std::vector<std::string>{"staff", "web team", ""};
    const std::string text = realm.reconstruct();
    // "Realm ID " is nine characters long. The minimum keeps substr from throwing on a shorter
    // name, so that the assertion below can report it. authName is read after reconstruct(); no
    // line of this test assigns it.
    const std::string digits = realm.authName.substr(std::min<std::size_t>(realm.authName.size(), 9));
    ASSERT_TRUE(realm.authName.starts_with("Realm ID ") && digits.size() == 8 &&
                std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        << realm.authName;
    EXPECT_EQ(text,
              "\t<Directory \"/Library/Corvane/Web/Data/Sites/shop/private\">\n"
              "\t\tAuthType Digest\n"
              "\t\tAuthName \"" +
                  realm.authName +
                  "\"\n"
                  "\t\t<Limit PUT DELETE PROPPATCH PROPFIND MKCOL COPY MOVE LOCK UNLOCK>\n"
                  "\t\t  Require no-user\n"
                  "\t\t</Limit>\n"
                  "\t\t<Limit GET HEAD OPTIONS CONNECT POST>\n"
                  "\t\t  Require group staff \"web team\"\n"
                  "\t\t</Limit>\n"
                  "\t\t<IfDefine !WEBSERVICE_ON>\n"
                  "\t\t\tRequire all denied\n"
                  "\t\t\tErrorDocument 403 /customerror/websitesoff403.html\n"
                  "\t\t</IfDefine>\n"
                  "\t</Directory>\n");

    // The name depends on the folder alone, the same in every process.
    EXPECT_EQ(Realm::authNameForFolder(realm.folder), realm.authName);
    // A literal value fixes the derivation from one build to the next. In Digest authentication
    // the realm name is hashed together with the user name and password, so a changed name would
    // no longer match digests stored under the old one.
    EXPECT_EQ(Realm::authNameForFolder("/a"), "Realm ID 74186029");
    EXPECT_NE(Realm::authNameForFolder("/b"), Realm::authNameForFolder("/a"));

    // A document root realm is written inside the Directory block that the site itself opens, so
    // it leaves out its own opening and closing lines: the 14 lines of a full block become the 12
    // counted below.
    Realm documentRoot;
    documentRoot.folder = "/srv/www";
    documentRoot.isDocumentRootRealm = true;
    const std::string inner = documentRoot.reconstruct();
    EXPECT_TRUE(inner.starts_with("\t\tAuthType Digest\n")) << inner;
    EXPECT_TRUE(inner.ends_with("\t\t</IfDefine>\n")) << inner;
    // Without groups nobody reads, in both Limit blocks.
    EXPECT_EQ(std::count(inner.begin(), inner.end(), '\n'), 12);
    EXPECT_NE(inner.find("\t\t<Limit GET HEAD OPTIONS CONNECT POST>\n\t\t  Require no-user\n"), std::string::npos);

    // A decomposed folder name is written composed.
    Realm decomposed;
    // The bytes CC 81 are U+0301, the combining acute accent, after a plain "e"; the expected C3
    // A9 is the single character U+00E9.
    decomposed.folder = "/srv/Cafe\xCC\x81";
    EXPECT_TRUE(decomposed.reconstruct().starts_with("\t<Directory \"/srv/Caf\xC3\xA9\">\n"));
}

TEST(Directives, SettingsFormsListEveryFieldOnce) {
    // Starts with match type 1, so that the 0 expected below can only come from setSettings. A
    // missing key resets its field instead of keeping the old value, and settings() leaves an
    // unset path out while still writing matchType.
    Alias alias(1);
    const Dictionary aliasSettings{{"fileSystemPath", "/p"}};
    alias.setSettings(&aliasSettings);
    EXPECT_EQ(alias.matchType, 0) << "a missing match type is 0";
    EXPECT_EQ(alias.urlPathOrRegularExpression, std::nullopt);
    EXPECT_EQ(Value(alias.settings()), Value(Dictionary{{"matchType", 0}, {"fileSystemPath", "/p"}}));
    const Alias unchanged = alias;
    // A null dictionary is no settings at all, unlike one with missing keys: the record stays as
    // it was.
    alias.setSettings(nullptr);
    EXPECT_EQ(alias, unchanged);

    Redirect redirect(0);
    const Dictionary redirectSettings{
        {"matchType", 1}, {"urlPathOrRegularExpression", "^/a"}, {"destinationURL", "/b"}};
    redirect.setSettings(&redirectSettings);
    EXPECT_EQ(Value(redirect.settings()),
              Value(Dictionary{{"matchType", 1}, {"urlPathOrRegularExpression", "^/a"}, {"destinationURL", "/b"}}))
        << "a redirect without a status writes its other keys";

    NetworkAccess access;
    const Dictionary accessSettings{{"urlPath", "/p"}, {"allowedAddresses", Array{"10.0.0.1"}}};
    access.setSettings(&accessSettings);
    EXPECT_EQ(Value(access.settings()), Value(Dictionary{{"urlPath", "/p"}, {"allowedAddresses", Array{"10.0.0.1"}}}));

    // Without the key the groups stay unset, which gives the argument "no-user". The metadata
    // entry then has no BrowseGroups key, although its other lists are present and empty; the key
    // appears once groups are assigned below.
    Realm realm = Realm::fromSettings({{"folder", "/f"}});
    EXPECT_EQ(realm.browseGroups, std::nullopt);
    EXPECT_EQ(realm.browseGroupsArg(), "no-user");
    EXPECT_EQ(Value(realm.metaDataEntry()), Value(Dictionary{{"AuthorGroups", Array{}},
                                                             {"AuthorUsers", Array{}},
                                                             {"BrowseUsers", Array{}},
                                                             {"WebDAVReadOnlyGroups", Array{}},
                                                             {"WebDAVReadOnlyUsers", Array{}},
                                                             {"ContainerType", "Directory"},
                                                             {"_id_", "/f"}}));
    realm.browseGroups = std::vector<std::string>{"staff"};
    EXPECT_EQ(Value(realm.metaDataEntry().at("BrowseGroups")), Value(Array{"staff"}));

    // The parameters "x=1" given here are dropped on reading, yet settings() still writes the key,
    // with an empty string.
    const Proxy proxy = Proxy::fromSettings({{"path", "/p"}, {"urls", Array{"http://h/"}}, {"keysAndValues", "x=1"}});
    EXPECT_EQ(proxy.keysAndValues, "") << "definitions and settings give no parameters";
    EXPECT_EQ(Value(proxy.settings()),
              Value(Dictionary{{"path", "/p"}, {"urls", Array{"http://h/"}}, {"keysAndValues", ""}}));
}

TEST(Directives, StripPathUndoesTheLocationMatchArgument) {
    // The result is not the exact inverse of the written form: /private is written as ^/private/?
    // and comes back as /private/, because only the question mark is removed and the slash stays.
    // Repeated quotes, carets and question marks all go, but an argument made of nothing but two
    // quotes is returned unchanged, and null stays null.
    const struct {
        std::optional<std::string> argument;
        std::optional<std::string> path;
    } cases[] = {
        {"\"^/private/?\"", "/private/"}, {"^/private/?", "/private/"}, {"\"\"^^/a??\"\"", "/a"}, {"\"\"", "\"\""},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(NetworkAccess::stripPath(c.argument), c.path) << c.argument.value_or("null");
}

TEST(Directives, AnArgumentLosesItsQuotesAndTheBackslashesThatEscape) {
    // Raw strings show the words as they stand in a configuration file. In the last row the
    // surrounding quotes go first, leaving three backslashes and a quote; the first two
    // backslashes become one, the third escapes the quote, and a backslash and a quote remain.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"(plain)", "plain"},    {R"("quoted words")", "quoted words"},
        {R"(a\\b)", R"(a\b)"},                                    // a doubled backslash is one, quoted or not
        {R"(\\\\)", R"(\\)"},     {R"(a\"b)", R"(a\"b)"},         // outside quotes a quote needs no escape
        {R"("a\"b")", R"(a"b)"},  {R"('a\'b\"c')", R"(a'b\"c)"},  // only the surrounding quote is escaped
        {R"("a\nb")", R"(a\nb)"},                                 // any other backslash stays
        {R"(end\)", R"(end\)"},   {R"("\\\"")", R"(\")"},
    };
    for (const auto& [word, value] : cases) EXPECT_EQ(argumentValue(word), value) << word;
}

/// Values from settings and certificates reach the text whole: one line per directive line, and each
/// value one argument that Apache reads back as it was given (less its control characters).
TEST(Directives, HostileValuesStayOneArgument) {
    // Each value aims at a different way to break a line apart: a blank ends a word, a quote opens
    // or closes one, a backslash at the end could escape the closing quote, and a line feed would
    // turn "Include /etc/shadow" into a directive of its own. The empty string has to be written
    // as a pair of quotes to remain a word.
    const std::string hostile[] = {
        "/a b",
        "/a\"b",
        "\"/quoted\"",
        "/end\\",
        "/two\\\\slashes",
        "/x\nInclude /etc/shadow",
        "/x\r\n<Directory />",
        "'single",
        "tab\there",
        "",
    };
    for (const auto& value : hostile) {
        // Taking the expected value from directiveValue keeps the loop independent of which
        // characters that function drops. The line counts below show that no line feed is left.
        const std::string clean = directiveValue(value);
        SCOPED_TRACE(value);

        EXPECT_EQ(argumentValue(directiveWord(value)), clean);
        // quotedContent gives only the inside, for text that supplies the quotes itself, whereas
        // directiveWord returns the complete word.
        EXPECT_EQ(argumentValue("\"" + quotedContent(value) + "\""), clean);

        Alias alias(0);
        alias.urlPathOrRegularExpression = value;
        alias.fileSystemPath = value;
        auto lines = splitLines(alias.reconstruct());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(apacheWords(lines[0]), (std::vector<std::string>{"Alias", clean, clean}));

        Redirect redirect(1);
        redirect.status = value;
        redirect.urlPathOrRegularExpression = value;
        redirect.destinationURL = value;
        lines = splitLines(redirect.reconstruct());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(apacheWords(lines[0]), (std::vector<std::string>{"RedirectMatch", clean, clean, clean}));

        NetworkAccess access{"/p", std::vector<std::string>{value}};
        lines = splitLines(access.reconstruct());
        // The opening tag, one Require ip line, Require local and the closing tag. An empty
        // address still gets its line, unlike an empty group in a realm.
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(apacheWords(lines[1]), (std::vector<std::string>{"Require", "ip", clean}));

        Proxy proxy{value, std::vector<std::string>{value}, ""};
        lines = splitLines(proxy.reconstruct("W"));
        // One URL and no parameters give the direct form, ProxyPass and ProxyPassReverse, without
        // balancer lines.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(apacheWords(lines[0]), (std::vector<std::string>{"ProxyPass", clean, clean}));

        Realm realm;
        realm.folder = value;
        realm.browseGroups = std::vector<std::string>{value, "staff"};
        lines = splitLines(realm.reconstruct());
        ASSERT_EQ(lines.size(), 14u);
        // The closing bracket comes after the quoted folder and is split off as a word of its own.
        EXPECT_EQ(apacheWords(lines[0]), (std::vector<std::string>{"<Directory", clean, ">"}));
        std::vector<std::string> require{"Require", "group"};
        // Index 7 is the Require line of the second Limit block, the one for reading. An empty
        // group is left out of it; "staff" keeps the list from becoming empty, which would turn
        // the line into "Require no-user".
        if (!clean.empty()) require.push_back(clean);
        require.push_back("staff");
        EXPECT_EQ(apacheWords(lines[7]), require);
    }
}

}  // namespace
}  // namespace corvane::web
