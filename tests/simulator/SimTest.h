#pragma once

#include "SimClient.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <memory>
#include <string>

// One simulator per test suite (started with the demo users), reset to the demo data before
// every test.
class SimTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static int port();
    SimClient& client() { return *client_; }
    nlohmann::json state();

    // Parses an envelope; the document is empty when `text` is not XML.
    static std::unique_ptr<pugi::xml_document> parse(const std::string& text);
    static std::string attr(const pugi::xml_document& doc, const char* name);
    static std::string searchBody(const std::string& glob, const std::string& type);

    static std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<SimClient> client_;
};
