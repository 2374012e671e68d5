/*
 * Locates, reads and checks a package's mapping document and supplies the comparison rules for its
 * contents. Read finds the file, bounds its size, loads it and hands the text to Parse, which
 * accepts a JSON object and nothing else. The remaining functions work on an already parsed
 * mapping or on plain names and paths. They keep no state, so they can be called in any order.
 */
#include "packages/TAVXPLMCSAPackageMapping.h"

#include "host/TAVPLMCSAPath.h"
#include "host/TAVPLMCSASystemUtils.h"

namespace {
bool ContainsIgnoreCase(const KORUnicodeString& text, const char* part) {
    return text.ToUpper().Contains(KORUnicodeString(part).ToUpper().view());
}
} // namespace

KORUnicodeString TAVXPLMCSAPackageMapping::MappingEntry() {
    return KORUnicodeString(FolderName) + "/" + KORUnicodeString(FileName);
}

KORUnicodeString TAVXPLMCSAPackageMapping::MappingFile(const KORUnicodeString& packageFolder) {
    return TAVPLMCSAPath::Join(TAVPLMCSAPath::Join(packageFolder, FolderName), FileName);
}

HRESULT TAVXPLMCSAPackageMapping::Parse(const KORUnicodeString& text, KOROmxJsonValue& mapping,
                                        KORUnicodeString& cause) {
    // Repeated here although Read has checked the file's size, because Parse can also be called
    // directly with a text from memory.
    if (text.Length() > MaxBytes) {
        cause = "the mapping is too large";
        return E_FAIL;
    }
    KOROmxJsonValue parsed;
    if (FAILED(KOROmxJson::Parse(text, parsed)) || !parsed.IsObject()) {
        cause = "the mapping is not a JSON object (or nests too deep)";
        return E_FAIL;
    }
    // Assigned only once the text has proved to be an object, so a failed parse leaves the
    // caller's mapping as it was.
    mapping = parsed;
    return S_OK;
}

HRESULT TAVXPLMCSAPackageMapping::Read(const KORUnicodeString& packageFolder,
                                       KOROmxJsonValue& mapping, KORUnicodeString& text,
                                       KORUnicodeString& cause) {
    const KORUnicodeString file = MappingFile(packageFolder);
    if (!TAVPLMCSASystemUtils::IsRegularFile(file)) {
        cause = "the package folder holds no " + MappingEntry();
        return E_FAIL;
    }
    const std::int64_t size = TAVPLMCSASystemUtils::GetFileSize(file);
    // A negative size means the file could not be examined; it is tested first, so that the cast
    // to unsigned sees real sizes only.
    if (size < 0 || static_cast<std::uint64_t>(size) > MaxBytes) {
        cause = "the mapping is too large or cannot be examined";
        return E_FAIL;
    }
    std::string bytes;
    // The limit is passed again because the file may grow between the size check and the read.
    if (FAILED(TAVPLMCSASystemUtils::ReadFile(file, bytes, MaxBytes))) {
        cause = "the mapping cannot be read";
        return E_FAIL;
    }
    // Set before parsing, so the caller holds the file's text even when Parse then fails.
    text = KORUnicodeString(std::move(bytes));
    return Parse(text, mapping, cause);
}

KORUnicodeString TAVXPLMCSAPackageMapping::GetIntegration(const KOROmxJsonValue& mapping) {
    const KOROmxJsonObject infra = mapping.ToObject().Get("infra").ToObject();
    return infra.IsValid() ? infra.GetString("integration") : KORUnicodeString();
}

bool TAVXPLMCSAPackageMapping::IsIntegrationAccepted(const KORUnicodeString& command,
                                                     const KORUnicodeString& package) {
    // The family rule depends on the command's side: a command "Kestrel A" takes a package
    // "KESTREL-B", while a command "Other" falls through to the comparison of whole names and
    // refuses it.
    if (ContainsIgnoreCase(command, "KESTREL")) {
        return ContainsIgnoreCase(package, "KESTREL");
    }
    return command.EqualsIgnoreCase(package.view());
}

KORUnicodeString TAVXPLMCSAPackageMapping::ComparablePath(const KORUnicodeString& path) {
    // Separators and letter case are settled first, so the loops below need to look for "/" only.
    // If this gives "/parts/a.prt/", start becomes 1 and end 12, and the result is "parts/a.prt".
    KORUnicodeString normalized = TAVPLMCSAPath::Normalize(path).ToLower();
    std::size_t start = 0;
    while (start < normalized.Length() && normalized.view()[start] == '/') {
        ++start;
    }
    std::size_t end = normalized.Length();
    // Stopping at start keeps the length from wrapping below zero: a path of slashes alone ends
    // with both equal and gives an empty text.
    while (end > start && normalized.view()[end - 1] == '/') {
        --end;
    }
    return normalized.SubString(start, end - start);
}

HRESULT TAVXPLMCSAPackageMapping::GetEntryNodes(const KOROmxJsonObject& entry,
                                                const TAVPLMCSAClientTraceStep& step,
                                                KOROmxJsonArray& nodes) {
    const KOROmxJsonObject mappingInfo = entry.Get("mappinginfo").ToObject();
    if (!mappingInfo.IsValid()) {
        step.Trace("mappinginfo node not found");
        return E_FAIL;
    }
    // The caller's array is overwritten before it is checked, so it must not be used after E_FAIL.
    nodes = mappingInfo.Get("nodes").ToArray();
    if (!nodes.IsValid()) {
        step.Trace("nodes node not found");
        return E_FAIL;
    }
    return S_OK;
}
