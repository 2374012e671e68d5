// Small client utilities: transaction identifiers and URL encoding.
#pragma once

#include "core/KORUnicodeString.h"

class TAVPLMCSAClientUtils {
public:
    // A new random identifier (32 lower-case hex digits), unique per call.
    static KORUnicodeString GenerateTransactionUID();
    // Percent-encodes everything but unreserved characters (RFC 3986).
    static KORUnicodeString EncodeString(const KORUnicodeString& text);
    // Decodes %XX pairs; a '%' without two hex digits after it is kept as it is. '+' stays '+'.
    static KORUnicodeString DecodeString(const KORUnicodeString& text);
    // The value of a hexadecimal digit of either case; -1 for any other character.
    static int HexDigitValue(char c);
    // Where the desktop DO service announces itself while it runs:
    // $XDG_RUNTIME_DIR/plmcsa-doservice.port, else ~/.plmcsa-doservice.port.
    static KORUnicodeString GetDOServicePortFilePath();
};
