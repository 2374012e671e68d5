/*
 * Checks the table that maps command names to handler class names, both through the registry's
 * lookup and by reading the table itself. CreateRegistry obtains a registry from the component
 * runtime by name, and Lookup sends one command through it, checks the result code and hands back
 * the out value. kCommands is the expected table, shared by the full comparison and the threaded
 * lookups. The last test takes its entries from the registry instead and creates each named
 * handler.
 */
#include "frame/TAVXPLMCSAClientRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct CommandEntry {
    const char* command;
    const char* handlerClass;
};

// The command table in its insertion order.
constexpr CommandEntry kCommands[] = {
    {"expand", "TAVXPLMCSACheckoutExModeExpand"},
    {"uidefinition", "TAVXPLMCSAUIDefinitionCmdHdlr"},
    {"checkoutEx_overridegenericdownload", "TAVXPLMCSACheckoutExActionOverwriteForGD"},
    {"checkoutEx_overridedownload", "TAVXPLMCSACheckoutExActionOverwrite"},
    {"checkoutEx_filesizegenericdownload", "TAVXPLMCSACheckoutExActionFileSizeCheckForGD"},
    {"checkoutEx_filesizedownload", "TAVXPLMCSACheckoutExActionFileSizeCheck"},
    {"checkoutEx_expand", "TAVXPLMCSACheckoutExModeExpand"},
    {"checkoutEx_genericdownload", "TAVXPLMCSACheckoutExModeGenericDownload"},
    {"checkoutEx_path", "TAVXPLMCSACheckoutExModePath"},
    {"checkoutEx_download", "TAVXPLMCSACheckoutExModeDownload"},
    {"loginEx", "TAVXPLMCSALoginExCmdHdlr"},
    {"search", "TAVXPLMCSASearchCmdHdlr"},
    {"getnlsforadmintypes", "TAVXPLMCSAGetNLSForAdminTypesCmdHdlr"},
    {"getlocalmodificationstatus", "TAVXPLMCSAGetLocalModStatusCmdHdlr"},
    {"cadobjdetails", "TAVXPLMCSACadObjDetailsCmdHdlr"},
    {"checkoutEx", "TAVXPLMCSACheckoutExOneStepDownload"},
    {"checkinEx", "TAVXPLMCSACheckinExCmdHdlr"},
    {"logout", "TAVXPLMCSALogoutCmdHdlr"},
    {"findobjects", "TAVXPLMCSAFindobjectsCmdHdlr"},
    {"changesettings", "TAVXPLMCSAChangeSettingsCmdHdlr"},
    {"synclocalrecognition", "TAVXPLMCSASyncLocalRecognizationCmdHdlr"},
    {"setsecuritycontext", "TAVXPLMCSASetSecContextCmdHdlr"},
    {"getcastransientinfo", "TAVXPLMCSAGetCASTransInfoCmdHdlr"},
    {"launchatrium", "TAVPLMCSALaunchURLCmdHdlr"},
    {"lockunlockEx", "TAVXPLMCSALockUnlockExCmdHdlr"},
    {"progressstatus", "TAVPLMCSAProgressInfoCmdHdlr"},
    {"ping", "TAVPLMCSAPingCmdHdlr"},
    {"createExchangePackage", "TAVXPLMCSACreatePackageCmdHdlr"},
    {"readExchangePackage", "TAVXPLMCSAReadPackageCmdHdlr"},
    {"recognizeFromExchangePackage", "TAVXPLMCSARecognizeFromExchPkgHdlr"},
};

TAVIPLMCSARegistry_var CreateRegistry() {
    TAVIPLMCSARegistry_var registry;
    // A fatal assertion cannot be used in a function that returns a value, so a failed creation is
    // only recorded here and the callers test the handle, or its cast, before using it.
    EXPECT_EQ(KORComponentRuntime::CreateInstance("TAVXPLMCSAClientRegistry", registry), S_OK);
    return registry;
}

KORUnicodeString Lookup(const TAVIPLMCSARegistry_var& registry, const KORUnicodeString& command,
                        HRESULT expected = S_OK) {
    // The out value starts with a text that is no class name, so a caller can tell an empty answer
    // written by the registry from an out value that was never touched.
    KORUnicodeString className = "previous value";
    EXPECT_EQ(registry->GetHandlerClassName(command, className), expected)
        << testing::PrintToString(command.str());
    return className;
}

TEST(TAVXPLMCSAClientRegistry, MapsEveryCommandOfTheTable) {
    const TAVIPLMCSARegistry_var registry = CreateRegistry();
    ASSERT_TRUE(registry);
    static_assert(std::size(kCommands) == 30);
    for (const auto& entry : kCommands) {
        SCOPED_TRACE(entry.command);
        EXPECT_EQ(Lookup(registry, entry.command), entry.handlerClass);
    }

    // The table holds exactly these entries, in this order.
    const auto concrete = KORVar<TAVXPLMCSAClientRegistry>::Cast(registry);
    ASSERT_TRUE(concrete);
    // Lookups by name cannot reveal a surplus entry or a changed order, so both tables are
    // flattened to lines such as "ping -> TAVPLMCSAPingCmdHdlr" and compared as a whole.
    std::vector<std::string> table;
    for (const auto& [command, handlerClass] : concrete->GetCommandTable()) {
        table.push_back(command.str() + " -> " + handlerClass.str());
    }
    std::vector<std::string> expected;
    for (const auto& entry : kCommands) {
        expected.push_back(std::string(entry.command) + " -> " + entry.handlerClass);
    }
    EXPECT_EQ(table, expected);
}

TEST(TAVXPLMCSAClientRegistry, EdgeCases) {
    const TAVIPLMCSARegistry_var registry = CreateRegistry();
    ASSERT_TRUE(registry);

    // Both expand commands name the same class.
    EXPECT_EQ(Lookup(registry, "expand"), "TAVXPLMCSACheckoutExModeExpand");
    EXPECT_EQ(Lookup(registry, "checkoutEx_expand"), Lookup(registry, "expand"));

    // "ping" and "progressstatus" name host classes: the plug-in registers neither.
    for (const char* command : {"ping", "progressstatus"}) {
        SCOPED_TRACE(command);
        const KORUnicodeString className = Lookup(registry, command);
        ASSERT_FALSE(className.IsEmpty());
        const KORMetaClass* meta = KORComponentRuntime::FindMetaClass(className);
        // No meta class means that the name is not registered in this process, which satisfies the
        // check as well.
        if (meta) {
            EXPECT_NE(meta->GetFramework(), "TAVXPLMCSAClientImpl");
        }
    }
    EXPECT_EQ(Lookup(registry, "ping"), "TAVPLMCSAPingCmdHdlr");
    EXPECT_EQ(Lookup(registry, "progressstatus"), "TAVPLMCSAProgressInfoCmdHdlr");

    // Unknown names give an empty class name with S_OK; keys are exact.
    const std::string unknown[] = {
        "updateClientExistance",
        "TAVXPLMCSALoginExCmdHdlr",
        "TAVXPLMCSACheckoutExModeExpand",
        "TAVPLMCSAPingCmdHdlr",
        "Ping",
        "PING",
        "CHECKINEX",
        "checkinex",
        "CheckoutEx_Expand",
        " ping",
        "ping ",
        "loginEx\n",
        std::string("ping\0", 5),
        "checkoutEx_",
        "\u00C4",
    };
    // Among these are handler class names, other letter case, surrounding blanks, a trailing
    // newline and a bare prefix. The entry with the null character is built with an explicit
    // length of 5, four letters and the null, because a plain literal would end at the null.
    for (const auto& command : unknown) {
        EXPECT_EQ(Lookup(registry, command), "") << testing::PrintToString(command);
    }

    // An empty name is refused and the out value is left as it was.
    EXPECT_EQ(Lookup(registry, "", E_INVALIDARG), "previous value");
}

TEST(TAVXPLMCSAClientRegistry, ConcurrentLookups) {
    const TAVIPLMCSARegistry_var registry = CreateRegistry();
    ASSERT_TRUE(registry);
    std::vector<std::thread> threads;
    // The threads only count mismatches, and the count is atomic because all four may raise it at
    // once.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        // The threads share one registry, captured by reference; 4 threads times 200 rounds times
        // 30 commands make 24000 lookups.
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                for (const auto& entry : kCommands) {
                    // A fresh string for each lookup keeps an earlier answer from passing as this
                    // one.
                    KORUnicodeString className;
                    if (registry->GetHandlerClassName(entry.command, className) != S_OK ||
                        className != entry.handlerClass) {
                        ++wrong;
                    }
                }
            }
        });
    }
    // Joining comes before the count is read and before the captured locals go out of scope;
    // destroying a thread that is still joinable would end the program.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
}

TEST(TAVXPLMCSAClientRegistry, EveryHandlerOfTheRegistrysTableIsACreatableCommandHandler) {
    const TAVIPLMCSARegistry_var registry = CreateRegistry();
    const auto concrete = KORVar<TAVXPLMCSAClientRegistry>::Cast(registry);
    ASSERT_TRUE(concrete);
    // The entries come from the registry and not from kCommands, so a newly added command is
    // covered here without a change to this test.
    const auto& table = concrete->GetCommandTable();
    ASSERT_FALSE(table.IsEmpty());
    int created = 0;
    for (const auto& [command, handlerClass] : table) {
        SCOPED_TRACE(command.str() + " -> " + handlerClass.str());
        TAVIPLMCSACmdHdlr_var handler;
        const HRESULT hr = KORComponentRuntime::CreateInstance(handlerClass, handler);
        ASSERT_EQ(hr, S_OK) << "a handler of the table that is not registered";
        ASSERT_TRUE(handler);
        // The first check wants exactly the class named in the table, the second wants it to
        // descend from the common handler base.
        EXPECT_STREQ(handler->IsA(), handlerClass.c_str());
        EXPECT_TRUE(handler->IsAKindOf("TAVPLMCSACmdHdlr"));
        ++created;
    }
    EXPECT_GT(created, 0);
}

} // namespace
