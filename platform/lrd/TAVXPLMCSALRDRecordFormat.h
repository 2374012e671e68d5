// The text form of one record:
//
//     plmcsa-lrd 1
//     cadid=...
//     key=value            (one per line; values percent-escaped)
//     size=<bytes>         (since the file size is kept; absent in older records)
//     typekind=...         (repeatable)
//     related=<cadid>      (repeatable)
//     end
//
// Lines end with LF. In values '%', CR, LF and every other control character are written as
// %XX. Unknown keys are skipped, so a later writer of version 1 may add keys; anything else
// that is not in this form (another magic or version, a missing end line, a line without
// '=', a repeated single key, a bad escape, a change stamp that is not decimal, a hash code
// that is not hex, no cadid, more than MaxRecordBytes) makes the whole record unreadable.
#pragma once

#include "core/KORResult.h"
#include "core/KORStringList.h"
#include "lrd/TAVXIPLMCSALRDObject.h"

#include <string>
#include <string_view>
#include <vector>

class TAVXPLMCSALRDRecordFormat {
public:
    // Fills object (identifiers, file name, hash, stamp, flag, kinds, related records) from
    // text. E_FAIL for anything but a well-formed record; object is then unchanged.
    static HRESULT Parse(std::string_view text, const TAVXIPLMCSALRDObject_var& object);

    // What a record's text holds, parsed but not yet in an object.
    struct Fields {
        KORUnicodeString cadid;
        KORUnicodeString phid;
        KORUnicodeString type;
        KORUnicodeString fileName;
        KORUnicodeString hashCode;
        KORUnicodeString changeStamp;
        KORUnicodeString fileSize;
        KORUnicodeString flag;
        KORUnicodeString revision;
        KORUnicodeString lockedBy;
        KORUnicodeString integration;
        KORStringList typeKinds;
        std::vector<KORUnicodeString> related; // cadids
    };
    // Parse's checks, into fields (left in an unspecified state on E_FAIL).
    static HRESULT ParseFields(std::string_view text, Fields& fields);
    // Puts fields into object as Parse does.
    static void Apply(const Fields& fields, const TAVXIPLMCSALRDObject_var& object);
    // The record text of object, in text (whose capacity is kept). E_INVALIDARG when the
    // object has no cadid, a hash code that is not hex, a change stamp that is not decimal, or
    // when the text would be too large; text is then unchanged or empty.
    static HRESULT Serialize(const TAVXIPLMCSALRDObject_var& object, std::string& text);

    static std::string Escape(std::string_view value);
    // False for a '%' not followed by two hex digits or for an escaped NUL.
    static bool Unescape(std::string_view value, std::string& out);
    // Empty or hex digits only.
    static bool IsHashCode(std::string_view value);
    // Empty or a non-negative decimal 64-bit number (change stamps and file sizes).
    static bool IsChangeStamp(std::string_view value);
};
