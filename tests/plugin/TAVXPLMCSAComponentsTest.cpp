/*
 * Compares what the component runtime reports about the plug-in's classes with a hand-written
 * list, and creates objects to see that the reports hold. PluginComponents gives the expected
 * interface, parent and creation function per class, and kFramework separates the plug-in's
 * classes from others in the same runtime. The tests go from the runtime's creatable classes to
 * the records and back, so a class missing on either side is noticed. CastsTo turns an interface
 * name into a typed cast. Further tests cover a class that must not be creatable, unknown names,
 * interface identifiers and the exported binding functions.
 */
#include "frame/TAVXIPLMCSACheckoutExAction.h"
#include "frame/TAVXPLMCSAClientContext.h"
#include "frame/TAVXPLMCSAClientRegistry.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// C linkage leaves the exported name undecorated, so the name declared here must match the
// definition exactly for the test to link.
extern "C" KORBaseUnknown* CreateBOATAVIPLMCSARegistryTAVXPLMCSAClientRegistry(KORBaseUnknown*,
                                                                               KORBaseUnknown*);
extern "C" KORBaseUnknown*
CreateBOATAVXIPLMCSAClientContextTAVXPLMCSAClientContext(KORBaseUnknown*, KORBaseUnknown*);

namespace {

constexpr const char* kFramework = "TAVXPLMCSAClientImpl";

struct ComponentRecord {
    const char* interfaceBound; // "" when the class has a creation function only
    const char* parent;
    // False does not mean that the class cannot be created: TAVXPLMCSAClientContext has a bound
    // interface but no creation function and is still expected among the creatable classes.
    // TAVXPLMCSACheckinTicket is the opposite case, with a creation function and no bound
    // interface.
    bool creationFunction;
};

// Every class the plug-in registers, with the interface bound to it and its parent.
const std::map<std::string, ComponentRecord>& PluginComponents() {
    // Built once on the first call and returned by reference, so iterators into it stay valid
    // throughout a test.
    static const std::map<std::string, ComponentRecord> records = {
        {"TAVPLMCSALaunchURLCmdHdlr", {"TAVIPLMCSACmdHdlr", "TAVPLMCSACmdHdlr", true}},
        {"TAVXPLMCSACadObjDetailsCmdHdlr", {"TAVIPLMCSACmdHdlr", "TAVXPLMCSAAdapterCmdHdlr", true}},
        {"TAVXPLMCSAChangeSettingsCmdHdlr", {"TAVIPLMCSACmdHdlr", "TAVPLMCSACmdHdlr", true}},
        {"TAVXPLMCSACheckinExCmdHdlr", {"TAVIPLMCSACmdHdlr", "TAVXPLMCSAAdapterCmdHdlr", true}},
        {"TAVXPLMCSACheckinTicket", {"", "TAVPLMCSACmdHdlr", true}},
        {"TAVXPLMCSACheckoutExActionFileSizeCheck",
         {"TAVIPLMCSACmdHdlr", "TAVPLMCSACmdHdlr", true}},
        {"TAVXPLMCSACheckoutExActionFileSizeCheckForGD",
         {"TAVIPLMCSACmdHdlr", "TAVPLMCSACmdHdlr", true}},
        {"TAVXPLMCSACheckoutExActionOverwrite", {"TAVIPLMCSACmdHdlr", "TAVPLMCSACmdHdlr", true}},
        {"TAVXPLMCSACheckoutExActionOverwriteForGD",
         {"TAVIPLMCSACmdHdlr", "TAVPLMCSACmdHdlr", true}},
        {"TAVXPLMCSACheckoutExModeDownload", {"TAVIPLMCSACmdHdlr", "TAVPLMCSACmdHdlr", true}},
        {"TAVXPLMCSACheckoutExModeExpand", {"TAVIPLMCSACmdHdlr", "TAVPLMCSACmdHdlr", true}},
        {"TAVXPLMCSACheckoutExModeGenericDownload",
         {"TAVIPLMCSACmdHdlr", "TAVPLMCSACmdHdlr", true}},
        {"TAVXPLMCSACheckoutExModePath", {"TAVIPLMCSACmdHdlr", "TAVPLMCSACmdHdlr", true}},
        {"TAVXPLMCSACheckoutExOneStepDownload", {"TAVIPLMCSACmdHdlr", "TAVPLMCSACmdHdlr", true}},
        {"TAVXPLMCSAClientContext",
         {"TAVXIPLMCSAClientContext", "TAVXIPLMCSAClientContext", false}},
        {"TAVXPLMCSAClientExistanceCmdHdlr", {"TAVIPLMCSACmdHdlr", "TAVPLMCSACmdHdlr", true}},
        {"TAVXPLMCSAClientRegistry", {"TAVIPLMCSARegistry", "TAVIPLMCSARegistry", true}},
        {"TAVXPLMCSACreatePackageCmdHdlr", {"TAVIPLMCSACmdHdlr", "TAVPLMCSACmdHdlr", true}},
        {"TAVXPLMCSAFindobjectsCmdHdlr", {"TAVIPLMCSACmdHdlr", "TAVPLMCSACmdHdlr", true}},
        {"TAVXPLMCSAGetCASTransInfoCmdHdlr", {"TAVIPLMCSACmdHdlr", "TAVPLMCSACmdHdlr", true}},
        {"TAVXPLMCSAGetLocalModStatusCmdHdlr",
         {"TAVIPLMCSACmdHdlr", "TAVXPLMCSAAdapterCmdHdlr", true}},
        {"TAVXPLMCSAGetNLSForAdminTypesCmdHdlr", {"TAVIPLMCSACmdHdlr", "TAVPLMCSACmdHdlr", true}},
        {"TAVXPLMCSALockUnlockExCmdHdlr", {"TAVIPLMCSACmdHdlr", "TAVXPLMCSAAdapterCmdHdlr", true}},
        {"TAVXPLMCSALoginExCmdHdlr", {"TAVIPLMCSACmdHdlr", "TAVXPLMCSAAdapterCmdHdlr", true}},
        {"TAVXPLMCSALogoutCmdHdlr", {"TAVIPLMCSACmdHdlr", "TAVXPLMCSAAdapterCmdHdlr", true}},
        {"TAVXPLMCSAReadPackageCmdHdlr", {"TAVIPLMCSACmdHdlr", "TAVPLMCSACmdHdlr", true}},
        {"TAVXPLMCSARecognizeFromExchPkgHdlr", {"TAVIPLMCSACmdHdlr", "TAVPLMCSACmdHdlr", true}},
        {"TAVXPLMCSASearchCmdHdlr", {"TAVIPLMCSACmdHdlr", "TAVPLMCSACmdHdlr", true}},
        {"TAVXPLMCSASetSecContextCmdHdlr", {"TAVIPLMCSACmdHdlr", "TAVPLMCSACmdHdlr", true}},
        {"TAVXPLMCSASyncLocalRecognizationCmdHdlr",
         {"TAVIPLMCSACmdHdlr", "TAVXPLMCSAAdapterCmdHdlr", true}},
        {"TAVXPLMCSAUIDefinitionCmdHdlr", {"TAVIPLMCSACmdHdlr", "TAVPLMCSACmdHdlr", true}},
    };
    return records;
}

// Whether the object answers the named interface through a counted-handle cast.
bool CastsTo(const KORBaseUnknown_var& object, const std::string& interfaceName) {
    // The cast target has to be known when the code is compiled, so each interface name needs a
    // branch of its own; a new interface is not checked until it gets one.
    if (interfaceName == "TAVIPLMCSACmdHdlr") {
        return static_cast<bool>(TAVIPLMCSACmdHdlr_var::Cast(object));
    }
    if (interfaceName == "TAVIPLMCSARegistry") {
        return static_cast<bool>(TAVIPLMCSARegistry_var::Cast(object));
    }
    if (interfaceName == "TAVXIPLMCSAClientContext") {
        return static_cast<bool>(TAVXIPLMCSAClientContext_var::Cast(object));
    }
    if (interfaceName == "TAVIPLMCSAClientContext") {
        return static_cast<bool>(TAVIPLMCSAClientContext_var::Cast(object));
    }
    return true; // an interface this test does not know: nothing to check
}

TEST(TAVXPLMCSAComponents, EveryCreatableClassIsCreatedByNameAndKnowsItsKind) {
    // The list is not limited to the plug-in, so classes of other frameworks have to pass too.
    const auto classes = KORComponentRuntime::GetCreatableClasses();
    ASSERT_FALSE(classes.empty());
    for (const auto& name : classes) {
        SCOPED_TRACE(name.str());
        KORBaseUnknown_var object;
        ASSERT_EQ(KORComponentRuntime::CreateInstance(name, object), S_OK);
        ASSERT_TRUE(object);
        // The handle must hold the sole reference; a higher count would mean that creation kept
        // one, and the object would outlive its last handle.
        EXPECT_EQ(object->ReferenceCount(), 1);
        EXPECT_STREQ(object->IsA(), name.c_str());
        const KORMetaClass* meta = object->GetMetaObject();
        // Pointers are compared, since the object must refer to the registered meta object itself
        // and not to an equal one.
        ASSERT_EQ(meta, KORComponentRuntime::FindMetaClass(name));
        EXPECT_EQ(meta->GetExtendedName(), "KORNull");
        int depth = 0;
        for (const KORMetaClass* kind = meta; kind; kind = kind->GetParent()) {
            EXPECT_TRUE(object->IsAKindOf(kind->GetName().c_str())) << kind->GetName().str();
            // The counter is raised before the comparison, so chains of up to 15 classes pass, and
            // a chain that loops back on itself stops the test instead of running forever.
            ASSERT_LT(++depth, 16) << "the parent chain ends";
        }
        EXPECT_TRUE(object->IsAKindOf("KORBaseUnknown"));
        // Without these two, an IsAKindOf that says yes to any name would pass the whole loop
        // above.
        EXPECT_FALSE(object->IsAKindOf("TAVXPLMCSANoSuchClass"));
        EXPECT_FALSE(object->IsAKindOf(""));
        for (const auto& bound : KORComponentRuntime::GetBoundInterfaces(name)) {
            EXPECT_TRUE(CastsTo(object, bound.str())) << bound.str();
        }
    }
}

TEST(TAVXPLMCSAComponents, PluginClassesAreRegisteredAsDescribed) {
    const auto& records = PluginComponents();
    int pluginClasses = 0;
    for (const auto& name : KORComponentRuntime::GetCreatableClasses()) {
        const KORMetaClass* meta = KORComponentRuntime::FindMetaClass(name);
        ASSERT_NE(meta, nullptr) << name.str();
        // Host classes are in the same list but have no record here.
        if (meta->GetFramework() != kFramework) {
            continue;
        }
        ++pluginClasses;
        SCOPED_TRACE(name.str());
        const auto record = records.find(name.str());
        // Fatal, because the record is read through the iterator below.
        ASSERT_NE(record, records.end()) << "a plug-in class that is not described";
        ASSERT_NE(meta->GetParent(), nullptr);
        EXPECT_EQ(meta->GetParent()->GetName(), record->second.parent);
        const std::string bound = record->second.interfaceBound;
        // The whole list is compared, so a second bound interface fails as well as a missing one;
        // an empty interfaceBound stands for an empty list.
        EXPECT_EQ(KORComponentRuntime::GetBoundInterfaces(name),
                  bound.empty() ? std::vector<KORUnicodeString>{}
                                : std::vector<KORUnicodeString>{bound});
        EXPECT_EQ(KORComponentRuntime::HasCreationFunction(name), record->second.creationFunction);
        EXPECT_EQ(meta->GetKind(), KORMetaKind::Implementation);
    }
    // And every described class is registered by the plug-in.
    int described = 0;
    for (const auto& [name, record] : records) {
        SCOPED_TRACE(name);
        const KORMetaClass* meta = KORComponentRuntime::FindMetaClass(name);
        ++described;
        ASSERT_NE(meta, nullptr) << "a described class that is not registered";
        EXPECT_EQ(meta->GetFramework(), kFramework);
    }
    // Each creatable plug-in class was found in the records above, so equal counts mean that none
    // of the described classes is missing from the creatable ones. Finding the meta class alone
    // would not show that, as TAVXPLMCSAAdapterCmdHdlr has one and cannot be created.
    EXPECT_EQ(pluginClasses, described);
}

TEST(TAVXPLMCSAComponents, IntermediateHandlerClassIsNeverCreated) {
    const KORMetaClass* meta = KORComponentRuntime::FindMetaClass("TAVXPLMCSAAdapterCmdHdlr");
    ASSERT_NE(meta, nullptr);
    ASSERT_NE(meta->GetParent(), nullptr);
    EXPECT_EQ(meta->GetParent()->GetName(), "TAVPLMCSACmdHdlr");
    EXPECT_EQ(meta->GetFramework(), kFramework);
    // Neither a creation function nor a bound interface may be present, although the meta class is
    // known because several handlers derive from it.
    EXPECT_FALSE(KORComponentRuntime::HasCreationFunction("TAVXPLMCSAAdapterCmdHdlr"));
    EXPECT_TRUE(KORComponentRuntime::GetBoundInterfaces("TAVXPLMCSAAdapterCmdHdlr").empty());
    KORBaseUnknown_var object;
    EXPECT_EQ(KORComponentRuntime::CreateInstance("TAVXPLMCSAAdapterCmdHdlr", object),
              REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(object);
    for (const auto& name : KORComponentRuntime::GetCreatableClasses()) {
        EXPECT_NE(name, "TAVXPLMCSAAdapterCmdHdlr");
    }
}

TEST(TAVXPLMCSAComponents, UnknownClassGivesNullHandleAndNegativeCode) {
    // These are an invented name, the registry's name in lower case, an interface and the
    // handlers' base class. The second shows that class names are matched by exact letter case,
    // the last two that being known to the runtime does not make a class creatable.
    for (const char* name : {"TAVXPLMCSANoSuchCmdHdlr", "tavxplmcsaclientregistry",
                             "TAVXIPLMCSAClientContext", "TAVPLMCSACmdHdlr"}) {
        SCOPED_TRACE(name);
        TAVIPLMCSACmdHdlr_var handler;
        const HRESULT hr = KORComponentRuntime::CreateInstance(name, handler);
        // A failing HRESULT is negative; the exact code is left open here.
        EXPECT_LT(hr, 0);
        EXPECT_FALSE(handler);
    }
}

TEST(TAVXPLMCSAComponents, OwnInterfacesAreKnownByIdentifier) {
    const struct {
        const char* id;
        const KORMetaClass* meta;
        const char* name;
    } interfaces[] = {
        {"{35D23C14-2DA4-4BF6-8A23-26B119D659A7}", TAVXIPLMCSAClientContext::MetaObject(),
         "TAVXIPLMCSAClientContext"},
        {"{A010AC13-D823-4F34-A5A1-0A898CEB5D56}", TAVXIPLMCSACheckoutExAction::MetaObject(),
         "TAVXIPLMCSACheckoutExAction"},
    };
    for (const auto& itf : interfaces) {
        SCOPED_TRACE(itf.name);
        ASSERT_NE(itf.meta, nullptr);
        // The lookup has to yield the very meta object that the interface's own class reports, not
        // an equal copy.
        EXPECT_EQ(KORComponentRuntime::FindInterface(itf.id), itf.meta);
        EXPECT_EQ(itf.meta->GetName(), itf.name);
        EXPECT_EQ(itf.meta->GetFramework(), kFramework);
        EXPECT_EQ(itf.meta->GetKind(), KORMetaKind::Interface);
        ASSERT_NE(itf.meta->GetParent(), nullptr);
        EXPECT_EQ(itf.meta->GetParent()->GetName(), "KORBaseUnknown");
    }
    EXPECT_STREQ(TAVXIPLMCSAClientContext::ClassName(), "TAVXIPLMCSAClientContext");
    EXPECT_STREQ(TAVXIPLMCSAClientContext::ClassId(), "{35D23C14-2DA4-4BF6-8A23-26B119D659A7}");
}

TEST(TAVXPLMCSAComponents, ExportedBindingFunctionsCreateAndCheck) {
    // Null for both arguments asks for a new object.
    KORBaseUnknown_var registry(
        CreateBOATAVIPLMCSARegistryTAVXPLMCSAClientRegistry(nullptr, nullptr));
    ASSERT_TRUE(registry);
    EXPECT_STREQ(registry->IsA(), "TAVXPLMCSAClientRegistry");
    KORBaseUnknown_var context(
        CreateBOATAVXIPLMCSAClientContextTAVXPLMCSAClientContext(nullptr, nullptr));
    ASSERT_TRUE(context);
    EXPECT_STREQ(context->IsA(), "TAVXPLMCSAClientContext");

    // Given an object, each hands it back only when it carries the interface.
    EXPECT_EQ(CreateBOATAVIPLMCSARegistryTAVXPLMCSAClientRegistry(registry.get(), nullptr),
              registry.get());
    // The context is not a registry, so the answer is null and not a newly created registry.
    EXPECT_EQ(CreateBOATAVIPLMCSARegistryTAVXPLMCSAClientRegistry(context.get(), nullptr), nullptr);
    EXPECT_EQ(CreateBOATAVXIPLMCSAClientContextTAVXPLMCSAClientContext(registry.get(), nullptr),
              nullptr);
}

} // namespace
