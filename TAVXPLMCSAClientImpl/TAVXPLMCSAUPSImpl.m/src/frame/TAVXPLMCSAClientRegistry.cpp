/*
 * Translates a command name into the name of the class that handles it. The constructor loads the
 * fixed table into m_commands, and GetHandlerClassName searches there first, then in the secondary
 * commands. It returns class names as text and creates no handler itself.
 */
#include "frame/TAVXPLMCSAClientRegistry.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSAClientRegistry, TAVIPLMCSARegistry, TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSAClientRegistry, TAVIPLMCSARegistry)

namespace {
// Left is the command, right the handler class. Several commands may share a class: "expand" and
// "checkoutEx_expand" both give TAVXPLMCSACheckoutExModeExpand. Command names must be unique, as
// they become dictionary keys.
constexpr const char* kCommandTable[][2] = {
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
} // namespace

TAVXPLMCSAClientRegistry::TAVXPLMCSAClientRegistry()
    : m_commands(10), m_classAliases(10), m_secondaryCommands(10) {
    for (const auto& entry : kCommandTable) {
        m_commands.Insert(entry[0], entry[1]);
    }
}

HRESULT TAVXPLMCSAClientRegistry::GetHandlerClassName(const KORUnicodeString& commandName,
                                                      KORUnicodeString& className) const {
    // An empty name is refused before className is touched, so the caller's value stays as it was.
    if (commandName.IsEmpty()) {
        return E_INVALIDARG;
    }
    KORUnicodeString result;
    if (const KORUnicodeString* found = m_commands.Lookup(commandName)) {
        result = *found;
        // An alias replaces the class name, not the command, and is applied once: the alias found
        // is not looked up again.
        if (const KORUnicodeString* alias = m_classAliases.Lookup(result)) {
            result = *alias;
        }
    } else if (const KORUnicodeString* secondary = m_secondaryCommands.Lookup(commandName)) {
        // Reached only when the main table lacks the command, so a secondary entry cannot override
        // a main one. Aliases are not applied to it.
        result = *secondary;
    }
    // An unknown command also ends here, with S_OK and an empty className, so callers must test
    // the name as well as the result.
    className = result;
    return S_OK;
}
