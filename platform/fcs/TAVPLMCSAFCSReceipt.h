// The FCS upload answer: an HTML page whose hidden inputs carry the receipt
// (name "__fcs__jobReceipt") and, per file, the md5 of the bytes the server received
// (name "md5:{stored name}"). The parser is tolerant: either quote style or none, any letter
// case of tag and attribute names, attributes in any order, the basic character references
// (&amp; &lt; &gt; &quot; &#39; &#NN; &#xNN;) decoded; anything it cannot read is skipped.
#pragma once

#include "core/KORDictionary.h"
#include "core/KORResult.h"
#include "core/KORUnicodeString.h"

#include <string_view>

class TAVPLMCSAFCSReceipt {
public:
    static constexpr std::string_view ReceiptName = "__fcs__jobReceipt";
    static constexpr std::string_view Md5Prefix = "md5:";

    // Reads every <input name=.. value=../> of the text; the first input of a name wins.
    // Always succeeds; use HasReceipt to see whether the page is a receipt.
    void Parse(std::string_view text);

    bool HasReceipt() const { return !m_receipt.IsEmpty(); }
    const KORUnicodeString& GetReceipt() const { return m_receipt; }
    // The md5 (trimmed, lower case) reported for a stored file name, or empty.
    KORUnicodeString GetMd5(const KORUnicodeString& storedName) const;
    // Every input by name.
    const KORStringDictionary& GetInputs() const { return m_inputs; }

private:
    KORStringDictionary m_inputs;
    KORUnicodeString m_receipt;
};
