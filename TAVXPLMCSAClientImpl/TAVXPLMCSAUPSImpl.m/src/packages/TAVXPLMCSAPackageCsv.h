// The text of "ExportPackageDetails.csv": UTF-8 (with a byte-order mark, so spreadsheets read
// it as such), one row per line ending in "\n", fields separated by ",". A field holding a
// comma, a quote, a line break or leading or trailing blanks is quoted, its quotes doubled.
// A cell that a spreadsheet would take for a formula (beginning with "=", "+", "-", "@", a tab
// or a carriage return) gets a leading apostrophe, so opening the summary never runs it.
#pragma once

#include "host/TAVPLMCSAHost.h"

#include <string>
#include <vector>

class TAVXPLMCSAPackageCsv {
public:
    static constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

    void AddRow(const std::vector<KORUnicodeString>& fields);
    std::size_t GetRowCount() const { return m_rows; }
    // The whole file's bytes.
    const std::string& GetText() const { return m_text; }

    // One field as written.
    static std::string Cell(std::string_view field);

private:
    std::string m_text{ByteOrderMark};
    std::size_t m_rows = 0;
};
