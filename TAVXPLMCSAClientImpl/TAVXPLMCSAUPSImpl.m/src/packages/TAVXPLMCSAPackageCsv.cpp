/*
 * Builds the summary in memory: AddRow turns its fields into text through Cell and appends them as
 * one line to m_text, which already starts with the byte-order mark.
 */
#include "packages/TAVXPLMCSAPackageCsv.h"

std::string TAVXPLMCSAPackageCsv::Cell(std::string_view field) {
    std::string cell;
    if (!field.empty() &&
        (field.front() == '=' || field.front() == '+' || field.front() == '-' ||
         field.front() == '@' || field.front() == '\t' || field.front() == '\r')) {
        cell.push_back('\'');
    }
    cell.append(field);
    // Quoting is decided after the apostrophe is added, so it ends up inside the quotes: =A,"B"
    // becomes "'=A,""B""".
    const bool quote = cell.find_first_of(",\"\r\n") != std::string::npos ||
                       (!cell.empty() && (cell.front() == ' ' || cell.back() == ' '));
    if (!quote) {
        return cell;
    }
    std::string quoted = "\"";
    for (const char c : cell) {
        if (c == '"') {
            quoted.push_back('"');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

void TAVXPLMCSAPackageCsv::AddRow(const std::vector<KORUnicodeString>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            m_text.push_back(',');
        }
        m_text += Cell(fields[i].view());
    }
    m_text.push_back('\n');
    ++m_rows;
}
