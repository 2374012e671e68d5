/*
 * Turns one record into text and back. Parse works in two steps: ParseFields checks the whole text
 * into a Fields value, then Apply copies that into the object, so a record that fails a check
 * leaves the object untouched. Serialize goes the other way and applies the same hash, number and
 * size limits before it reports success. Values pass through AppendEscaped on the way out and
 * Unescape on the way in, which keeps a line break inside a value from splitting its line.
 */
#include "lrd/TAVXPLMCSALRDRecordFormat.h"

#include "core/TAVPLMCSAClientUtils.h"
#include "lrd/TAVXPLMCSALRDConstants.h"
#include "lrd/TAVXPLMCSALRDObject.h"

#include <cstdint>
#include <iterator>

namespace {

// The rule holds for unknown keys too: a later writer may add "newkey", but "NewKey" or a key of
// 65 characters makes the whole record unreadable instead of being skipped.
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

// Appends value escaped as Escape does, without a string of its own.
void AppendEscaped(std::string& text, std::string_view value) {
    static const char digits[] = "0123456789ABCDEF";
    for (const char ch : value) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative: it would count as
        // below 0x20 and index digits out of range. As unsigned it is copied as it is.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '%' || c < 0x20 || c == 0x7f) {
            // The high four bits give the first digit and the low four the second: LF, 0x0A,
            // becomes %0A and '%' itself, 0x25, becomes %25.
            const char escaped[3] = {'%', digits[c >> 4], digits[c & 0x0f]};
            text.append(escaped, sizeof escaped);
        } else {
            text.push_back(ch);
        }
    }
}

void AddLine(std::string& text, std::string_view key, const KORUnicodeString& value) {
    text.append(key);
    text.push_back('=');
    AppendEscaped(text, value.view());
    text.push_back('\n');
}

} // namespace

std::string TAVXPLMCSALRDRecordFormat::Escape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    AppendEscaped(out, value);
    return out;
}

bool TAVXPLMCSALRDRecordFormat::Unescape(std::string_view value, std::string& out) {
    out.clear();
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c != '%') {
            // A raw tab is accepted although AppendEscaped writes it as %09; other raw characters
            // below 0x20 are refused. On any false return, out holds the part decoded so far.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
                return false;
            }
            out.push_back(c);
            continue;
        }
        // Both digits must lie inside value. With '%' at index 0, "%41" has size 3 and passes,
        // while "%4" has size 2 and is refused.
        if (i + 2 >= value.size()) {
            return false;
        }
        const int high = TAVPLMCSAClientUtils::HexDigitValue(value[i + 1]);
        const int low = TAVPLMCSAClientUtils::HexDigitValue(value[i + 2]);
        // %00 is refused as well, so that no decoded value contains a NUL.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            return false;
        }
        // For %41 this is 4 * 16 + 1 = 65, the letter A. The index then moves by two here and by
        // one in the loop header, past the whole escape.
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

bool TAVXPLMCSALRDRecordFormat::IsHashCode(std::string_view value) {
    // The limit is 128 digits; the empty string passes, which lets a record go without a hash.
    if (value.size() > 128) {
        return false;
    }
    for (const char c : value) {
        if (TAVPLMCSAClientUtils::HexDigitValue(c) < 0) {
            return false;
        }
    }
    return true;
}

bool TAVXPLMCSALRDRecordFormat::IsChangeStamp(std::string_view value) {
    if (value.empty()) {
        return true;
    }
    // The largest signed 64-bit value, 9223372036854775807, has 19 digits. A 19-digit number may
    // still be larger, such as 9999999999999999999, so the length and digit checks are not enough
    // and the conversion below has the last word. Signs and spaces are already refused by the
    // digit check.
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
    if (!object) {
        return E_FAIL;
    }
    // Collected in a local first: the setters that Apply calls could not be undone if a later line
    // turned out to be bad.
    Fields fields;
    if (FAILED(ParseFields(text, fields))) {
        return E_FAIL;
    }
    Apply(fields, object);
    return S_OK;
}

HRESULT TAVXPLMCSALRDRecordFormat::ParseFields(std::string_view text, Fields& fields) {
    if (text.size() > TAVXPLMCSALRDConstants::MaxRecordBytes) {
        return E_FAIL;
    }
    static const std::string header = Header();
    // Every line, the end line included, ends with LF (a CR before it is tolerated); the first
    // is the header, the last the end line: text after the end line is refused.
    std::size_t at = 0;
    std::size_t lineCount = 0;
    bool ended = false;
    // The keys that may appear once, and the field each fills.
    struct Single {
        std::string_view key;
        KORUnicodeString Fields::*field;
    };
    // Adding a key that may appear once takes a field in Fields, a row here, a call in Apply and a
    // line in Serialize. The keys typekind and related are left out because they may repeat.
    static constexpr Single singles[] = {
        {"cadid", &Fields::cadid},
        {"phid", &Fields::phid},
        {"type", &Fields::type},
        {"filename", &Fields::fileName},
        {"hashcode", &Fields::hashCode},
        {"flag", &Fields::flag},
        {"revision", &Fields::revision},
        {"lockedby", &Fields::lockedBy},
        {"integration", &Fields::integration},
        {"changestamp", &Fields::changeStamp},
        {"size", &Fields::fileSize},
    };
    // Runs parallel to singles. A flag is kept because an empty field does not tell whether its
    // key was seen: "phid=" given twice is refused too.
    bool seen[std::size(singles)] = {};
    std::string value;
    while (at < text.size()) {
        const std::size_t lf = text.find('\n', at);
        if (lf == std::string_view::npos) {
            return E_FAIL; // truncated in the middle of a line
        }
        std::string_view line = text.substr(at, lf - at);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Moved past the LF before any branch below can continue, so the loop makes progress on
        // each line and at == text.size() means that this line is the last.
        at = lf + 1;
        ++lineCount;
        if (lineCount == 1) {
            if (line != header) {
                return E_FAIL;
            }
            continue;
        }
        if (ended) {
            return E_FAIL; // a line after the end line
        }
        // The end line counts as such in last place only. Earlier in the text it falls through to
        // the search for '=' below and makes the record unreadable.
        if (line == TAVXPLMCSALRDConstants::RecordEnd && at == text.size()) {
            ended = true;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            return E_FAIL;
        }
        // The first '=' separates key and value, so a value may contain more of them unescaped:
        // "filename=a=b" gives the key "filename" and the value "a=b".
        const std::string_view key = line.substr(0, eq);
        if (!IsKey(key) || !Unescape(line.substr(eq + 1), value)) {
            return E_FAIL;
        }
        bool single = false;
        for (std::size_t k = 0; k < std::size(singles); ++k) {
            if (singles[k].key != key) {
                continue;
            }
            single = true;
            if (seen[k]) {
                return E_FAIL;
            }
            seen[k] = true;
            // The field pointer tells which check applies: hex for the hash, a decimal number for
            // stamp and size. The check runs on the unescaped value, and an empty value passes
            // both.
            if ((singles[k].field == &Fields::hashCode && !IsHashCode(value)) ||
                ((singles[k].field == &Fields::changeStamp ||
                  singles[k].field == &Fields::fileSize) &&
                 !IsChangeStamp(value))) {
                return E_FAIL;
            }
            fields.*singles[k].field = KORUnicodeString(value);
            break;
        }
        if (single) {
            continue;
        }
        if (key == "typekind") {
            if (!value.empty()) {
                fields.typeKinds.Append(KORUnicodeString(value));
            }
        } else if (key == "related") {
            if (!value.empty()) {
                fields.related.emplace_back(value);
            }
        }
        // Other keys: written by a later version 1 writer; skipped.
    }
    // A text cut off at a line boundary gets this far and is refused for its missing end line, as
    // is an empty text. A missing cadid line and an empty cadid are treated alike.
    if (lineCount < 2 || !ended || fields.cadid.IsEmpty()) {
        return E_FAIL;
    }
    return S_OK;
}

void TAVXPLMCSALRDRecordFormat::Apply(const Fields& fields,
                                      const TAVXIPLMCSALRDObject_var& object) {
    // Keys missing from the record arrive as empty fields and overwrite what the object held. The
    // folder and the record path are not part of a record and stay as they are.
    object->SetCadid(fields.cadid);
    object->SetPhid(fields.phid);
    object->SetType(fields.type);
    object->SetFileName(fields.fileName);
    object->SetHashCode(fields.hashCode);
    object->SetObjectChangeStamp(fields.changeStamp);
    object->SetFileSize(fields.fileSize);
    object->SetFlag(fields.flag);
    object->SetRevision(fields.revision);
    object->SetLockedBy(fields.lockedBy);
    object->SetIntegration(fields.integration);
    object->SetTypeKinds(fields.typeKinds);
    for (const auto& cadid : fields.related) {
        // A related object carries nothing but its cadid. The loop adds to the object and does not
        // first remove related objects it already has.
        TAVXIPLMCSALRDObject_var related = TAVXPLMCSALRDObject::Create();
        related->SetCadid(cadid);
        object->AddRelatedLRDObject(related);
    }
}

HRESULT TAVXPLMCSALRDRecordFormat::Serialize(const TAVXIPLMCSALRDObject_var& object,
                                             std::string& text) {
    // These are the checks ParseFields makes on reading; without them a record could be written
    // that can't be read again.
    if (!object || object->GetCadid().IsEmpty() || !IsHashCode(object->GetHashCode().view()) ||
        !IsChangeStamp(object->GetObjectChangeStamp().view()) ||
        !IsChangeStamp(object->GetFileSize().view())) {
        return E_INVALIDARG;
    }
    static const std::string header = Header() + "\n";
    // Into the caller's buffer: a writer of many records keeps its room.
    std::string& out = text;
    out.assign(header);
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
    // A related object is stored as its cadid alone, so an empty handle or one without cadid has
    // nothing to store and is left out.
    for (const auto& related : object->GetRelatedLRDObjects()) {
        if (related && !related->GetCadid().IsEmpty()) {
            AddLine(out, "related", related->GetCadid());
        }
    }
    out.append(TAVXPLMCSALRDConstants::RecordEnd);
    out.push_back('\n');
    // The size is known only once the values are escaped, since one control character grows to
    // three bytes. ParseFields refuses a text above the same limit.
    if (out.size() > TAVXPLMCSALRDConstants::MaxRecordBytes) {
        out.clear();
        return E_INVALIDARG;
    }
    return S_OK;
}
