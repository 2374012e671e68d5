// The mapping document of a package, ".ZUVUExchange/MappingInfo.json": where it lies, how it is
// read (a regular file, at most MaxBytes, a JSON object) and the rules the pieces of a package are
// compared by: the package's CAD integration, and relative paths ("/" or "\" between folders,
// letter case ignored).
#pragma once

#include "host/KOROmxJson.h"
#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSAPackageMapping {
public:
    static constexpr std::string_view FolderName = ".ZUVUExchange";
    static constexpr std::string_view FileName = "MappingInfo.json";
    static constexpr std::string_view CsvName = "ExportPackageDetails.csv";
    // Larger mapping files are refused: a package of a million nodes stays well below it.
    static constexpr std::size_t MaxBytes = std::size_t{64} << 20;

    // ".ZUVUExchange/MappingInfo.json", the mapping's entry name in the zip.
    static KORUnicodeString MappingEntry();
    static KORUnicodeString MappingFile(const KORUnicodeString& packageFolder);

    // Reads the mapping of a package folder. E_FAIL with the cause when the file is missing,
    // too large, no JSON or not a JSON object; text receives the file's text.
    static HRESULT Read(const KORUnicodeString& packageFolder, KOROmxJsonValue& mapping,
                        KORUnicodeString& text, KORUnicodeString& cause);
    // The same for a text in memory.
    static HRESULT Parse(const KORUnicodeString& text, KOROmxJsonValue& mapping,
                         KORUnicodeString& cause);

    // "integration" of the "infra" object; empty when there is none.
    static KORUnicodeString GetIntegration(const KOROmxJsonValue& mapping);
    // A command of an integration containing "KESTREL" takes packages of integrations that
    // contain "KESTREL"; any other takes packages of its own integration (letter case ignored).
    static bool IsIntegrationAccepted(const KORUnicodeString& command,
                                      const KORUnicodeString& package);
    // The "nodes" array of an export entry's "mappinginfo". E_FAIL, traced as "mappinginfo
    // node not found" or "nodes node not found", when either is missing.
    static HRESULT GetEntryNodes(const KOROmxJsonObject& entry,
                                 const TAVPLMCSAClientTraceStep& step, KOROmxJsonArray& nodes);
    // A relative path in the form it is compared in: "/" between folders, lower case, no
    // leading or repeated separators.
    static KORUnicodeString ComparablePath(const KORUnicodeString& path);
};
