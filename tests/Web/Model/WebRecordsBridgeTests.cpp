// The web records cross the property-list bridge of an admin request to the stand-in daemon, over
// TLS on loopback, and come back in its reply.

#include <CorvaneFoundation/Admin/Actions/CVAdminAction.h>
#include <CorvaneFoundation/Categories/PropertyListBridge.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/Web/Model/CVWebMainHost.h>
#include <CorvaneFoundation/Web/Model/CVWebVirtualHost.h>

#include "Admin/Integration/AdminIntegrationSupport.h"

namespace corvane::integration {
namespace {

using test::StandInReply;
using test::StandInRequest;

// A site with records nested at several depths: a realm in a map, a redirect in a list, and a
// proxy that sits both in the site and inside a web app. Losing any level on the way breaks the
// equality checks of the test.
std::shared_ptr<CVWebVirtualHost> protectedSite() {
    auto site = std::make_shared<CVWebVirtualHost>();
    site->serverName = "shop.example";
    site->port = 8443;
    site->requiresSSL = true;
    site->documentRoot = "/srv/shop";
    CVWebRealm realm;
    realm.folder = "/srv/shop/private";
    realm.browseGroups = {"staff"};
    site->realms.emplace(*realm.folder, realm);
    CVWebRedirect redirect;
    redirect.status = "302";
    redirect.urlPathOrRegularExpression = "/old";
    redirect.destinationURL = Url{"https://shop.example/new"};
    site->redirects.push_back(redirect);
    CVWebProxy proxy;
    proxy.path = "/api";
    proxy.urls = {Url{"http://127.0.0.1:9000/"}};
    CVWebApp app;
    app.name = "com.example.api";
    app.proxies.emplace("/api", proxy);
    site->webApps.push_back(app);
    site->proxies.emplace("/api", proxy);
    return site;
}

using WebRecordsOverTls = AdminOverTls;

TEST_F(WebRecordsOverTls, CrossTheBridgeToTheDaemonAndBack) {
    // Done before the first record is archived, since both the daemon's copy and the reply are
    // later decoded by class.
    CVWebVirtualHost::registerClasses();
    Server& server = serve();
    // The handler sends the request back unchanged, so what arrives in the results has gone
    // through the bridge in both directions.
    server.daemon.setHandler("corvanemgr_web",
                             [](const StandInRequest& request) { return StandInReply::of(request.request); });

    const auto site = protectedSite();
    auto mainHost = std::make_shared<CVWebMainHost>();
    mainHost->maxClients = "150";
    mainHost->keepAliveTimeout = 5;
    const Value siteValue{std::shared_ptr<const CodedObject>(site)};
    const Value mainHostValue{std::shared_ptr<const CodedObject>(mainHost)};
    // Places records at the top level, inside an array and inside a nested dictionary. The text
    // "plain" beside a record in the array shows that ordinary values pass next to archived ones
    // and keep their position.
    const Dictionary request{{"command", "writeSettings"},
                             {"site", siteValue},
                             {"sites", Array{siteValue, "plain"}},
                             {"limits", Dictionary{{"mainHost", mainHostValue}}}};
    auto session = sessionTo(server);
    auto action = CVAdminAction::actionWithRequest(request, "corvanemgr_web", session);
    // The action has to run to its end before its error, its results and the daemon's list of
    // requests are looked at.
    ASSERT_TRUE(runToEnd(*action));
    ASSERT_FALSE(action->error()) << action->error()->description();

    // The daemon got keyed archives, which it decodes with the same class list.
    const StandInRequest received = server.daemon.requests().back();
    // On the daemon's side the site must be bytes and not a record. The check also guards the
    // dereference in the next step.
    ASSERT_TRUE(received.request.at("site").data());
    auto decoded = KeyedUnarchiver::unarchive(*received.request.at("site").data(), CVSecureCodingClasses());
    ASSERT_TRUE(decoded) << decoded.error().description();
    ASSERT_TRUE(decoded->objectAs<CVWebVirtualHost>());
    EXPECT_EQ(*decoded->objectAs<CVWebVirtualHost>(), *site);

    // And the reply, read through the bridge, holds equal records where the request held them.
    const Dictionary results = action->results().value_or(Dictionary{});
    ASSERT_TRUE(results.count("site"));
    auto back = results.at("site").objectAs<CVWebVirtualHost>();
    ASSERT_TRUE(back) << results.at("site").description();
    EXPECT_EQ(*back, *site);
    // Looks at one nested value directly, so the realm's groups are checked even apart from the
    // record's own ==.
    EXPECT_EQ(back->realms.at("/srv/shop/private").browseGroups, (std::vector<std::string>{"staff"}));
    const Array* sites = results.at("sites").array();
    ASSERT_TRUE(sites);
    ASSERT_EQ(sites->size(), 2u);
    ASSERT_TRUE((*sites)[0].objectAs<CVWebVirtualHost>());
    // The array holds the same record as "site", and it has to be restored here as well, not only
    // at the top level.
    EXPECT_EQ(*(*sites)[0].objectAs<CVWebVirtualHost>(), *site);
    EXPECT_EQ((*sites)[1], Value("plain"));
    auto limits = results.at("limits").find("mainHost");
    // Checks the pointer first: find() may give nothing, and the entry may hold something other
    // than a main host.
    ASSERT_TRUE(limits && limits->objectAs<CVWebMainHost>());
    EXPECT_EQ(*limits->objectAs<CVWebMainHost>(), *mainHost);
    // The bridge's own kArchivedKeysKey entry must not be left among the results that a caller
    // sees.
    EXPECT_EQ(results.count(std::string(kArchivedKeysKey)), 0u);
}

}  // namespace
}  // namespace corvane::integration
