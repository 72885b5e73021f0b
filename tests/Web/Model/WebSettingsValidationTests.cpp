/*
 * Feeds JSON texts to readWebSettings() and checks which ones it accepts and how it words a
 * refusal. The first table holds texts that must be read without an error, many of them at the
 * edge of what is allowed. The second pairs bad texts with the exact message, which names the
 * place of the value and the value itself. Both tests are plain loops over a table, so a new rule
 * needs only a new row.
 */
#include <CorvaneFoundation/Platform/Json.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include <gtest/gtest.h>

namespace corvane::web {
namespace {

// Covers the limits of the rules: ports 1 and 65535, a port written as 443.0, empty and "*" names
// and addresses, IPv6 with and without brackets, and timeouts as a number, as digits or with a
// unit such as "300ms". No key is required, so "{}" passes.
TEST(WebSettingsValidation, AcceptsWhatSitesAndLimitsMayBe) {
    const char* accepted[] = {
        R"({})",
        R"({"defaultSite": {"serverName": "", "serverAddress": "127.0.0.1", "port": 34580}})",
        R"({"customSites": [{"serverName": "*", "serverAddress": "*", "port": 1},
                            {"serverName": "shop.example.com", "serverAddress": "", "port": 65535},
                            {"serverName": "intra_net-1", "serverAddress": "::1", "port": 443.0},
                            {"serverName": "x", "serverAddress": "[fe80::1]"}]})",
        R"({"mainHost": {"maxClients": "256", "keepAliveTimeout": "15"}})",
        R"({"mainHost": {"keepAliveTimeout": 2.5}})",
        R"({"mainHost": {"keepAliveTimeout": "300ms"}})",
        R"({"customSites": [{"documentRoot": "/srv/a b/\"quoted\"", "serverAliases": ["*.example.com"]}]})",
    };
    for (const char* text : accepted) {
        auto read = readWebSettings(text);
        // The message after << is built only when the check fails, so error() is not called on a
        // successful read.
        EXPECT_TRUE(read) << text << ": " << read.error().localizedDescription();
    }
}

TEST(WebSettingsValidation, RefusesBadSettingsNamingTheValue) {
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"customSites": [)", nullptr},
        {R"("text")", "settings: expected an object"},
        {R"({"customSites": [{"port": "80"}]})", "customSites[0].port: expected an integer"},
        {R"({"customSites": [{}, {"port": 70000}]})", "customSites[1].port: 70000 is not a port"},
        {R"({"customSites": [{"port": 0}]})", "customSites[0].port: 0 is not a port"},
        {R"({"defaultSecureSite": {"port": -443}})", "defaultSecureSite.port: -443 is not a port"},
        {R"({"customSites": [{"serverName": "../../etc/cron.d/x"}]})",
         R"(customSites[0].serverName: "../../etc/cron.d/x" is not a host name)"},
        {R"({"customSites": [{"serverName": "a b"}]})", R"(customSites[0].serverName: "a b" is not a host name)"},
        {R"({"customSites": [{"serverName": "a..b"}]})", R"(customSites[0].serverName: "a..b" is not a host name)"},
        {R"({"customSites": [{"serverName": "x\nInclude /etc/shadow"}]})",
         R"(customSites[0].serverName: "x\nInclude /etc/shadow" is not a host name)"},
        {R"({"customSites": [{"serverName": "x.conf/.."}]})",
         R"(customSites[0].serverName: "x.conf/.." is not a host name)"},
        {R"({"customSites": [{"serverAddress": "10.0.0.1/../x"}]})",
         R"(customSites[0].serverAddress: "10.0.0.1/../x" is not an address)"},
        {R"({"defaultSite": {"serverAddress": "localhost"}})",
         R"(defaultSite.serverAddress: "localhost" is not an address)"},
        {R"({"customSites": [{"documentRoot": "/srv/a\u0000/etc"}]})",
         R"(customSites[0].documentRoot: "/srv/a\u0000/etc" is not a text without a zero character)"},
        {R"({"mainHost": {"maxClients": "10; rm"}})", R"(mainHost.maxClients: "10; rm" is not a whole number)"},
        {R"({"mainHost": {"keepAliveTimeout": -1}})", "mainHost.keepAliveTimeout: -1 is not a time"},
        {R"({"mainHost": {"keepAliveTimeout": "5 days"}})", R"(mainHost.keepAliveTimeout: "5 days" is not a time)"},
    };
    for (const auto& c : cases) {
        auto read = readWebSettings(c.json);
        // ASSERT and not EXPECT, because the checks below call error(), which is valid only on a
        // refused read.
        ASSERT_FALSE(read) << c.json;
        EXPECT_EQ(read.error().domain(), kCocoaErrorDomain);
        // Broken JSON and a well-formed but bad value share the domain and the code, so only the
        // message tells them apart.
        EXPECT_EQ(read.error().code(), 3840);
        // The row with a null message is broken JSON, where the wording is left open and only the
        // domain and code are checked.
        if (c.message) {
            EXPECT_EQ(read.error().localizedDescription(), c.message) << c.json;
        }
    }
}

}  // namespace
}  // namespace corvane::web
