/*
 * Shares one simulator among the tests of a suite and gives each test a new client and freshly
 * reset data. The helpers read the simulator's state and take envelopes apart.
 */
#include "SimTest.h"

std::unique_ptr<SimProcess> SimTest::sim_;

void SimTest::SetUpTestSuite() {
    if (!sim_) {
        sim_ = std::make_unique<SimProcess>();
        // Every test resets to the demo data first: the start brings the users only.
        if (!sim_->Start({"--seed", "users"})) {
            ADD_FAILURE() << "the simulator did not start: " << sim_->FirstLine();
            // Cleared so that the ASSERT_TRUE in SetUp fails instead of using a process that did
            // not start.
            sim_.reset();
        }
    }
}

void SimTest::TearDownTestSuite() {
    sim_.reset();
}

int SimTest::port() {
    return sim_->Port();
}

void SimTest::SetUp() {
    ASSERT_TRUE(sim_);
    client_ = std::make_unique<SimClient>(port());
    const auto reset = client().post("/sim/reset?seed=demo", "");
    ASSERT_EQ(reset.status, 200) << reset.body;
}

nlohmann::json SimTest::state() {
    const auto answer = client().get("/sim/state");
    EXPECT_EQ(answer.status, 200);
    return nlohmann::json::parse(answer.body);
}

std::unique_ptr<pugi::xml_document> SimTest::parse(const std::string& text) {
    auto doc = std::make_unique<pugi::xml_document>();
    if (!doc->load_string(text.c_str())) {
        // A failed load can leave a partial tree; after the reset attr() finds nothing and returns
        // an empty string.
        doc->reset();
    }
    return doc;
}

std::string SimTest::attr(const pugi::xml_document& doc, const char* name) {
    return doc.document_element().attribute(name).value();
}

std::string SimTest::searchBody(const std::string& glob, const std::string& type) {
    return "<request cname=\"search\"><query name=\"" + glob + "\" type=\"" + type +
           "\"/></request>";
}
