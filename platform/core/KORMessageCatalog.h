// Message catalogs: texts for the integration by catalog and key, with an English default
// when the catalog has no entry.
#pragma once

#include "core/KORResult.h"
#include "core/KORUnicodeString.h"

class KORMessageCatalog {
public:
    // The catalog's text for key, else defaultText.
    static KORUnicodeString GetMessage(const KORUnicodeString& catalog, const KORUnicodeString& key,
                                       const KORUnicodeString& defaultText);
    static void SetMessage(const KORUnicodeString& catalog, const KORUnicodeString& key,
                           const KORUnicodeString& text);
    // Loads "key=text" lines from a file into a catalog; lines starting with '#' are comments.
    static HRESULT LoadFile(const KORUnicodeString& catalog, const KORUnicodeString& path);
    // The key of a class's message: "Class.Message.CODE" or "Class.Error.CODE".
    static KORUnicodeString MakeKey(const KORUnicodeString& className, bool isError,
                                    const KORUnicodeString& code);
};
