/*
 * Checks the client context component, which is created by class name and used through two
 * interfaces, TAVIPLMCSAClientContext and TAVXIPLMCSAClientContext. Casting a handle from one to
 * the other must reach the same object, with one reference count and one state. The tests fill a
 * context from Settings and ServicesInfo, read it back through the accessors, and use Take to
 * compare its visible state before and after a call. The last test reads from three threads while
 * a fourth writes, to show that a reader never gets a half-written value.
 */
#include "frame/TAVXPLMCSAClientContext.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Returns a new context on each call. A failed creation is recorded but still returns an empty
// handle, so a test that goes on to use it should assert on it first.
TAVIPLMCSAClientContext_var CreateContext() {
    TAVIPLMCSAClientContext_var context;
    EXPECT_EQ(KORComponentRuntime::CreateInstance("TAVXPLMCSAClientContext", context), S_OK);
    return context;
}

// Makes a separate object on each call and prints the JSON if it is not accepted. The writer
// thread of the last test calls it as well.
TAVPLMCSAServiceInfo_var ServicesInfo(const std::string& json) {
    TAVPLMCSAServiceInfo_var info(new TAVPLMCSAServiceInfo());
    EXPECT_EQ(info->Initialize(json, true, "T1"), S_OK) << json;
    return info;
}

// The three URLs all differ, so an accessor that returned the wrong one would be noticed.
TAVPLMCSAClientSettings Settings() {
    TAVPLMCSAClientSettings settings;
    settings.serverUrl = "http://plm.example/enovia";
    settings.registryUrl = "http://registry.example";
    settings.tenant = "T1";
    settings.concourseUrl = "http://concourse.example";
    settings.integrationName = "KESTREL";
    settings.language = "de";
    settings.installDir = "/opt/plmcsa";
    return settings;
}

TEST(TAVXPLMCSAClientContext, OneIdentityAndOneCountForBothInterfaces) {
    TAVIPLMCSAClientContext_var host = CreateContext();
    ASSERT_TRUE(host);
    // A new object arrives with exactly one reference, the one this handle holds.
    EXPECT_EQ(host->ReferenceCount(), 1);
    EXPECT_STREQ(host->IsA(), "TAVXPLMCSAClientContext");

    TAVXIPLMCSAClientContext_var own = TAVXIPLMCSAClientContext_var::Cast(host);
    ASSERT_TRUE(own);
    // A dynamic_cast to void pointer gives the address of the whole object. The two interface
    // pointers may differ in value, yet this shows that they belong to one object.
    EXPECT_EQ(dynamic_cast<const void*>(own.get()), dynamic_cast<const void*>(host.get()));
    // Both interfaces must also lead to the same KORBaseUnknown. With a base of its own for each
    // interface the two addresses would differ.
    EXPECT_EQ(static_cast<const KORBaseUnknown*>(own.get()),
              static_cast<const KORBaseUnknown*>(host.get()));
    EXPECT_EQ(host->ReferenceCount(), 2);
    EXPECT_EQ(own->ReferenceCount(), 2);
    EXPECT_STREQ(own->IsA(), "TAVXPLMCSAClientContext");
    EXPECT_TRUE(own->IsAKindOf("TAVXIPLMCSAClientContext"));
    EXPECT_TRUE(own->IsAKindOf("KORBaseUnknown"));

    // Back again gives the same object and one more reference.
    TAVIPLMCSAClientContext_var back = TAVIPLMCSAClientContext_var::Cast(own);
    EXPECT_EQ(back.get(), host.get());
    EXPECT_EQ(own->ReferenceCount(), 3);

    // What is set through one interface is seen through the other.
    own->SetStateFlag(true);
    host->AddContextEntry("seen");
    EXPECT_TRUE(TAVXIPLMCSAClientContext_var::Cast(back)->GetStateFlag());
    EXPECT_EQ(back->GetContextEntry("seen"), "seen");

    // Of the three references, host and back give up theirs here, which leaves the one held by
    // own.
    host.Reset();
    back.Reset();
    EXPECT_EQ(own->ReferenceCount(), 1);
    EXPECT_TRUE(own->GetStateFlag()) << "the object lives while one handle does";

    // Created through its own interface, the same holds.
    TAVXIPLMCSAClientContext_var direct;
    ASSERT_EQ(KORComponentRuntime::CreateInstance("TAVXPLMCSAClientContext", direct), S_OK);
    EXPECT_EQ(direct->ReferenceCount(), 1);
    EXPECT_TRUE(TAVIPLMCSAClientContext_var::Cast(direct));
}

// An entry is its own key: once added, looking it up gives the same text back, and a text that was
// not added gives an empty string. Adding it twice changes nothing.
TEST(TAVXPLMCSAClientContext, ContextEntries) {
    const TAVIPLMCSAClientContext_var context = CreateContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->GetContextEntry("never added"), "");

    context->AddContextEntry("KESTREL:session");
    EXPECT_EQ(context->GetContextEntry("KESTREL:session"), "KESTREL:session");
    context->AddContextEntry("KESTREL:session");
    EXPECT_EQ(context->GetContextEntry("KESTREL:session"), "KESTREL:session");
    EXPECT_EQ(context->GetContextEntry("kestrel:session"), "") << "keys are exact";
    EXPECT_EQ(context->GetContextEntry("KESTREL"), "");

    // Characters outside ASCII must come back unchanged, and the earlier entry must survive the
    // addition.
    context->AddContextEntry("Pr\u00FCfung \u00C4\u00D6\u00DC");
    EXPECT_EQ(context->GetContextEntry("Pr\u00FCfung \u00C4\u00D6\u00DC"),
              "Pr\u00FCfung \u00C4\u00D6\u00DC");
    EXPECT_EQ(context->GetContextEntry("KESTREL:session"), "KESTREL:session");

    // Another context has entries of its own.
    EXPECT_EQ(CreateContext()->GetContextEntry("KESTREL:session"), "");
}

TEST(TAVXPLMCSAClientContext, NameListAndStateFlag) {
    const TAVIPLMCSAClientContext_var host = CreateContext();
    const TAVXIPLMCSAClientContext_var context = TAVXIPLMCSAClientContext_var::Cast(host);
    ASSERT_TRUE(context);
    EXPECT_FALSE(context->GetStateFlag());
    EXPECT_TRUE(context->GetNameList().IsEmpty());

    KORStringList names{"KESTREL", "Creo"};
    context->SetNameList(names);
    names.Append("changed afterwards");
    EXPECT_EQ(context->GetNameList(), (KORStringList{"KESTREL", "Creo"}))
        << "the list is copied in";
    KORStringList out = context->GetNameList();
    out.Clear();
    EXPECT_EQ(context->GetNameList().Size(), 2u) << "and copied out";
    // Setting a list replaces the old one, so an empty list clears it.
    context->SetNameList({});
    EXPECT_TRUE(context->GetNameList().IsEmpty());

    const bool on = true;
    context->SetStateFlag(on);
    EXPECT_TRUE(context->GetStateFlag());
    context->SetStateFlag(false);
    EXPECT_FALSE(context->GetStateFlag());
}

// The visible state of a context as plain values. The defaulted comparison goes through the texts
// in order, so both sides must be filled by the same sequence of calls.
struct Snapshot {
    std::vector<std::string> texts;
    bool flag = false;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const TAVIPLMCSAClientContext_var& context) {
    const auto own = TAVXIPLMCSAClientContext_var::Cast(context);
    Snapshot s;
    const TAVPLMCSAServiceInfo_var services = context->GetServicesInfo();
    // A context without services information gives "none", so the empty handle is not followed and
    // its absence still takes up a place in the list.
    for (const KORUnicodeString& text : std::vector<KORUnicodeString>{
             context->GetURL(), context->GetRegistryUrl(), context->GetConcourseURL(),
             context->GetTenant(), context->GetIntegrationName(), context->GetLanguage(),
             context->GetInstallDirPath(),
             services ? services->GetText() : KORUnicodeString("none"),
             context->GetOMRAUPSClientCompatInfo(), context->GetClientLocale(),
             context->GetCASTicket(), context->GetFinalAsynchronousResponse(),
             context->GetContextEntry("entry"),
             KORUnicodeString::FromInt64(context->GetJobTimeoutSeconds())}) {
        s.texts.push_back(text.str());
    }
    // The prefixes keep the two lists apart: "Creo" as a disabled integration and "Creo" in the
    // name list give different texts, so a name that moved between them would show.
    for (const auto& name : context->getLRDDisabledIntegrations()) {
        s.texts.push_back("lrd-off:" + name.str());
    }
    for (const auto& name : own->GetNameList()) {
        s.texts.push_back("name:" + name.str());
    }
    s.texts.push_back(context->GetLCODetails() ? "lco" : "no lco");
    s.flag = own->GetStateFlag();
    return s;
}

// Run on a new and on a filled context, since a call that only reset values would go unnoticed on
// a new one.
TEST(TAVXPLMCSAClientContext, PopulateClientContextChangesNothing) {
    TraceCapture capture;
    for (const bool filled : {false, true}) {
        SCOPED_TRACE(filled ? "filled context" : "new context");
        const TAVIPLMCSAClientContext_var context = CreateContext();
        ASSERT_TRUE(context);
        if (filled) {
            context->Initialize(Settings());
            context->SetServicesInfo(ServicesInfo(R"({"tenant":"T1","services":[]})"));
            context->SetOMRAUPSClientCompatInfo("<compat/>");
            context->SetClientLocale("de_DE");
            context->SetCASTicket("CASTGC=TGT-1-populate");
            context->SetLRDDisabledIntegrations({"Creo"});
            context->SetFinalAsynchronousResponse("<response/>");
            context->AddContextEntry("entry");
            auto own = TAVXIPLMCSAClientContext_var::Cast(context);
            own->SetNameList({"a", "b"});
            own->SetStateFlag(true);
        }
        const Snapshot before = Take(context);
        // Drops the trace captured while the context was set up, so that the lines checked below
        // start with the call under test.
        capture.Take();
        EXPECT_EQ(context->PopulateClientContext(), 0);
        EXPECT_EQ(Take(context), before);

        // The getters in Take have run since the last drain, so exactly two lines also means that
        // they add none of their own.
        const auto lines = TraceCapture::Payloads(capture.Take());
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "> TAVPLMCSADCFClientContext::PopulateClientContext");
        EXPECT_EQ(lines[1], "< TAVPLMCSADCFClientContext::PopulateClientContext result 0x00000000");
    }
}

TEST(TAVXPLMCSAClientContext, AdapterAccessorsServeTheSession) {
    const TAVIPLMCSAClientContext_var context = CreateContext();
    ASSERT_EQ(context->Initialize(Settings()), S_OK);
    EXPECT_EQ(context->GetURL(), "http://plm.example/enovia");
    EXPECT_EQ(context->GetRegistryUrl(), "http://registry.example");
    EXPECT_EQ(context->GetTenant(), "T1");
    EXPECT_EQ(context->GetConcourseURL(), "http://concourse.example");
    EXPECT_EQ(context->GetIntegrationName(), "KESTREL");
    EXPECT_EQ(context->GetLanguage(), "de");
    EXPECT_EQ(context->GetInstallDirPath(), "/opt/plmcsa");
    // A value from Initialize can be replaced later on its own.
    context->SetInstallDirPath("/srv/other");
    EXPECT_EQ(context->GetInstallDirPath(), "/srv/other");
    EXPECT_FALSE(context->GetGCODetails("KESTREL"));
    EXPECT_FALSE(context->GetLCODetails());
    EXPECT_TRUE(context->getLRDDisabledIntegrations().IsEmpty());
    // The name depends on the machine the test runs on, so only its presence can be checked.
    EXPECT_FALSE(context->GetClientMachineName().IsEmpty());

    context->SetServicesInfo(ServicesInfo(R"({"services":[]})"));
    ASSERT_TRUE(context->GetServicesInfo());
    context->SetCASTicket("CASTGC=TGT-2-forget");
    // Drops the services information and the ticket but keeps what Initialize set, so the context
    // can still be asked for its server afterwards.
    context->ForgetSession();
    EXPECT_FALSE(context->GetServicesInfo());
    EXPECT_EQ(context->GetCASTicket(), "");
    EXPECT_EQ(context->GetURL(), "http://plm.example/enovia") << "settings are no session";
}

// The writer stores values whose parts belong together and the readers count each one that does
// not fit. The counter is atomic because three readers share it.
TEST(TAVXPLMCSAClientContext, ReadWhileAnotherThreadWrites) {
    const TAVIPLMCSAClientContext_var context = CreateContext();
    context->Initialize(Settings());
    const TAVXIPLMCSAClientContext_var own = TAVXIPLMCSAClientContext_var::Cast(context);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};

    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            const std::string n = std::to_string(i);
            context->AddContextEntry("entry-" + n);
            // Both names are equal in every write, so a reader that sees two different ones has
            // caught a list from two writes.
            own->SetNameList({KORUnicodeString("n" + n), KORUnicodeString("n" + n)});
            own->SetStateFlag(i % 2 == 0);
            // Every version has a service S with a URL, so an empty base URL means that a reader
            // got information that was not complete.
            context->SetServicesInfo(ServicesInfo(
                R"({"tenant":"T1","services":[{"name":"S","url":"http://h/)" + n + R"("}]})"));
        }
        // The readers loop until this is set, so it must come after the last write.
        stop = true;
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                const KORStringList names = own->GetNameList();
                // Before the first write the list is still empty, and the size check keeps that
                // from being counted or indexed.
                if (names.Size() == 2 && names[0] != names[1]) {
                    ++torn;
                }
                // The result is not used; the call is here to run at the same time as the writes.
                own->GetStateFlag();
                context->GetContextEntry("entry-7");
                const TAVPLMCSAServiceInfo_var info = context->GetServicesInfo();
                if (info && info->GetServiceBaseURL("S", "T1").IsEmpty()) {
                    ++torn;
                }
                context->GetURL();
            }
        });
    }
    // The writer is joined first because the readers end only after it has set stop. With all
    // threads joined, the values of the last round, 1999, can be checked exactly.
    writer.join();
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(context->GetContextEntry("entry-1999"), "entry-1999");
    EXPECT_EQ(own->GetNameList(), (KORStringList{"n1999", "n1999"}));
}

} // namespace
