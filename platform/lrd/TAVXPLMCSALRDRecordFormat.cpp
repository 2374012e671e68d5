#include "lrd/TAVXPLMCSALRDRecordFormat.h"

#include "lrd/TAVXPLMCSALRDConstants.h"
#include "lrd/TAVXPLMCSALRDObject.h"

#include <cstdint>
#include <set>

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool IsKey(std::string_view key) {
    if (key.empty() || key.size() > 64) {
        return false;
    }
    for (const char c : key) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.')) {
            return false;
        }
    }
    return true;
}

std::string Header() {
    return std::string(TAVXPLMCSALRDConstants::RecordMagic) + " " +
           std::to_string(TAVXPLMCSALRDConstants::RecordVersion);
}

void AddLine(std::string& text, std::string_view key, const KORUnicodeString& value) {
    text.append(key);
    text.push_back('=');
    text.append(TAVXPLMCSALRDRecordFormat::Escape(value.view()));
    text.push_back('\n');
}

} // namespace

std::string TAVXPLMCSALRDRecordFormat::Escape(std::string_view value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '%' || c < 0x20 || c == 0x7f) {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0f]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

bool TAVXPLMCSALRDRecordFormat::Unescape(std::string_view value, std::string& out) {
    out.clear();
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c != '%') {
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
                return false;
            }
            out.push_back(c);
            continue;
        }
        if (i + 2 >= value.size()) {
            return false;
        }
        const int high = HexValue(value[i + 1]);
        const int low = HexValue(value[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            return false;
        }
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

bool TAVXPLMCSALRDRecordFormat::IsHashCode(std::string_view value) {
    if (value.size() > 128) {
        return false;
    }
    for (const char c : value) {
        if (HexValue(c) < 0) {
            return false;
        }
    }
    return true;
}

bool TAVXPLMCSALRDRecordFormat::IsChangeStamp(std::string_view value) {
    if (value.empty()) {
        return true;
    }
    if (value.size() > 19) {
        return false;
    }
    for (const char c : value) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    std::int64_t parsed = 0;
    return KORUnicodeString(value).ToInt64(parsed) && parsed >= 0;
}

HRESULT TAVXPLMCSALRDRecordFormat::Parse(std::string_view text,
                                         const TAVXIPLMCSALRDObject_var& object) {
    if (!object || text.size() > TAVXPLMCSALRDConstants::MaxRecordBytes) {
        return E_FAIL;
    }
    // Split into lines; every line, the end line included, ends with LF (a CR before it is
    // tolerated). Text after the end line is refused.
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t lf = text.find('\n', at);
        if (lf == std::string_view::npos) {
            return E_FAIL; // truncated in the middle of a line
        }
        std::string_view line = text.substr(at, lf - at);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        at = lf + 1;
    }
    if (lines.size() < 2 || lines.front() != Header() ||
        lines.back() != TAVXPLMCSALRDConstants::RecordEnd) {
        return E_FAIL;
    }

    static const std::set<std::string_view> single = {
        "cadid",    "phid",     "type",        "filename",    "hashcode", "flag",
        "revision", "lockedby", "integration", "changestamp", "size"};
    std::set<std::string_view> seen;
    TAVXIPLMCSALRDObject_var parsed = TAVXPLMCSALRDObject::Create();
    KORStringList kinds;
    std::string value;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            return E_FAIL;
        }
        const std::string_view key = line.substr(0, eq);
        if (!IsKey(key) || !Unescape(line.substr(eq + 1), value)) {
            return E_FAIL;
        }
        if (single.count(key) && !seen.insert(key).second) {
            return E_FAIL;
        }
        const KORUnicodeString v(value);
        if (key == "cadid") {
            parsed->SetCadid(v);
        } else if (key == "phid") {
            parsed->SetPhid(v);
        } else if (key == "type") {
            parsed->SetType(v);
        } else if (key == "filename") {
            parsed->SetFileName(v);
        } else if (key == "hashcode") {
            if (!IsHashCode(value)) {
                return E_FAIL;
            }
            parsed->SetHashCode(v);
        } else if (key == "changestamp") {
            if (!IsChangeStamp(value)) {
                return E_FAIL;
            }
            parsed->SetObjectChangeStamp(v);
        } else if (key == "size") {
            if (!IsChangeStamp(value)) {
                return E_FAIL;
            }
            parsed->SetFileSize(v);
        } else if (key == "flag") {
            parsed->SetFlag(v);
        } else if (key == "revision") {
            parsed->SetRevision(v);
        } else if (key == "lockedby") {
            parsed->SetLockedBy(v);
        } else if (key == "integration") {
            parsed->SetIntegration(v);
        } else if (key == "typekind") {
            if (!v.IsEmpty()) {
                kinds.Append(v);
            }
        } else if (key == "related") {
            if (!v.IsEmpty()) {
                TAVXIPLMCSALRDObject_var related = TAVXPLMCSALRDObject::Create();
                related->SetCadid(v);
                parsed->AddRelatedLRDObject(related);
            }
        }
        // Other keys: written by a later version 1 writer; skipped.
    }
    if (parsed->GetCadid().IsEmpty()) {
        return E_FAIL;
    }
    parsed->SetTypeKinds(kinds);

    object->SetCadid(parsed->GetCadid());
    object->SetPhid(parsed->GetPhid());
    object->SetType(parsed->GetType());
    object->SetFileName(parsed->GetFileName());
    object->SetHashCode(parsed->GetHashCode());
    object->SetObjectChangeStamp(parsed->GetObjectChangeStamp());
    object->SetFileSize(parsed->GetFileSize());
    object->SetFlag(parsed->GetFlag());
    object->SetRevision(parsed->GetRevision());
    object->SetLockedBy(parsed->GetLockedBy());
    object->SetIntegration(parsed->GetIntegration());
    object->SetTypeKinds(parsed->GetTypeKinds());
    for (const auto& related : parsed->GetRelatedLRDObjects()) {
        object->AddRelatedLRDObject(related);
    }
    return S_OK;
}

HRESULT TAVXPLMCSALRDRecordFormat::Serialize(const TAVXIPLMCSALRDObject_var& object,
                                             std::string& text) {
    if (!object || object->GetCadid().IsEmpty() || !IsHashCode(object->GetHashCode().view()) ||
        !IsChangeStamp(object->GetObjectChangeStamp().view()) ||
        !IsChangeStamp(object->GetFileSize().view())) {
        return E_INVALIDARG;
    }
    std::string out = Header() + "\n";
    AddLine(out, "cadid", object->GetCadid());
    AddLine(out, "phid", object->GetPhid());
    AddLine(out, "type", object->GetType());
    AddLine(out, "filename", object->GetFileName());
    AddLine(out, "hashcode", object->GetHashCode());
    AddLine(out, "changestamp", object->GetObjectChangeStamp());
    // Added within version 1: readers that do not know it skip it.
    if (!object->GetFileSize().IsEmpty()) {
        AddLine(out, "size", object->GetFileSize());
    }
    AddLine(out, "flag", object->GetFlag());
    AddLine(out, "revision", object->GetRevision());
    AddLine(out, "lockedby", object->GetLockedBy());
    AddLine(out, "integration", object->GetIntegration());
    for (const auto& kind : object->GetTypeKinds()) {
        if (!kind.IsEmpty()) {
            AddLine(out, "typekind", kind);
        }
    }
    for (const auto& related : object->GetRelatedLRDObjects()) {
        if (related && !related->GetCadid().IsEmpty()) {
            AddLine(out, "related", related->GetCadid());
        }
    }
    out.append(TAVXPLMCSALRDConstants::RecordEnd);
    out.push_back('\n');
    if (out.size() > TAVXPLMCSALRDConstants::MaxRecordBytes) {
        return E_INVALIDARG;
    }
    text.swap(out);
    return S_OK;
}
