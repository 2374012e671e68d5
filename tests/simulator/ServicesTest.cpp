/*
 * Checks the plain HTTP services around the command interface: the service listing, the transient
 * ticket call and the environment list. The URLs they return are compared with the address of the
 * running simulator, so base() is built from the port chosen for this run.
 */
#include "SimTest.h"

namespace {

class ServicesTest : public SimTest {
protected:
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port()); }
};

} // namespace

TEST_F(ServicesTest, ServicesInformationPointsBack) {
    for (const std::string path : {"/api/v1/platform/instance?id=T7", "/api/v1/services"}) {
        const auto answer = client().get(path);
        ASSERT_EQ(answer.status, 200) << path;
        const auto json = nlohmann::json::parse(answer.body);
        // The id in the query sets the tenant: id=T7 gives T7, and the path without an id is
        // expected to give T1.
        EXPECT_EQ(json["tenant"], path.find("T7") != std::string::npos ? "T7" : "T1");
        std::map<std::string, std::string> urls;
        for (const auto& s : json["services"]) {
            urls[s["name"]] = s["url"];
        }
        EXPECT_EQ(urls["ATRIUM"], base() + "/atrium");
        EXPECT_EQ(urls["Cellar"], base() + "/cellar");
        EXPECT_EQ(urls["WARDEN"], base() + "/warden/");
    }
    // Without an id this path is a bad request, not a fallback to T1.
    EXPECT_EQ(client().get("/api/v1/platform/instance").status, 400);
}

TEST_F(ServicesTest, CasTransientNeedsTheTicket) {
    EXPECT_EQ(client().get("/cas/transient?service=http%3A%2F%2Fx").status, 401);
    ASSERT_TRUE(client().login("demo", "demo"));
    const auto answer = client().get("/cas/transient?service=http%3A%2F%2F127.0.0.1%2Fatrium");
    ASSERT_EQ(answer.status, 200);
    const auto json = nlohmann::json::parse(answer.body);
    const std::string url = json["xzyk_reauth_url"];
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(url.rfind(base() + "/warden/reauth?service=", 0), 0u);
    EXPECT_EQ(json["xzyk_service"], "http://127.0.0.1/atrium");
}

TEST_F(ServicesTest, EnvironmentListHasADashboard) {
    const auto answer = client().get("/environment/list");
    ASSERT_EQ(answer.status, 200);
    const auto json = nlohmann::json::parse(answer.body);
    ASSERT_GE(json["environments"].size(), 2u);
    EXPECT_FALSE(json["environments"][0].contains("dashboard"));
    EXPECT_EQ(json["environments"][1]["dashboard"], base() + "/atrium");
    EXPECT_EQ(client().get("/atrium").status, 200);
}
