/*
 * Walks an XML text from one '<' to the next and records where the root and its direct element
 * children lie. Read keeps a stack of open element names, and its depth tells the root level from
 * a child of the root. Names are views into the scanned text, which must outlive them. Results
 * count only when Read returned true, since a failed scan can leave some behind.
 */
#include "xml/KORXMLRootScan.h"

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsBlank(std::string_view text) {
    for (const char c : text) {
        if (!IsSpace(c)) {
            return false;
        }
    }
    return true;
}

// Past the end of the first "close" at or after from; npos when there is none.
std::size_t PastNext(std::string_view text, std::size_t from, std::string_view close) {
    const std::size_t at = text.find(close, from);
    return at == std::string_view::npos ? at : at + close.size();
}

} // namespace

bool KORXMLRootScan::Read(std::string_view text) {
    m_rootName = {};
    m_rootTagEnd = 0;
    m_rootEmpty = false;
    m_children.clear();
    std::vector<std::string_view> open; // the names of the elements open at the position
    bool rootDone = false;
    bool rootSeen = false;
    std::size_t childBegin = 0;
    std::size_t i = 0;
    for (;;) {
        const std::size_t lt = text.find('<', i);
        const std::string_view between =
            text.substr(i, lt == std::string_view::npos ? std::string_view::npos : lt - i);
        if (open.empty() && !IsBlank(between)) {
            return false; // text beside the root
        }
        if (lt == std::string_view::npos) {
            break;
        }
        const std::string_view rest = text.substr(lt);
        std::size_t next = std::string_view::npos;
        // Comments and CDATA sections also begin with "<!", so they are tested before the general
        // "<!" branch that refuses.
        if (rest.starts_with("<!--")) {
            next = PastNext(text, lt + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            if (open.empty()) {
                return false;
            }
            next = PastNext(text, lt + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            next = PastNext(text, lt + 2, "?>");
        } else if (rest.starts_with("<!")) {
            return false; // a DOCTYPE or a declaration of one
        } else if (rest.starts_with("</")) {
            const std::size_t gt = text.find('>', lt + 2);
            if (gt == std::string_view::npos || open.empty()) {
                return false;
            }
            // Only trailing space is dropped: "</a >" closes a, while "</ a>" keeps its space and
            // matches no open name.
            std::string_view name = text.substr(lt + 2, gt - lt - 2);
            while (!name.empty() && IsSpace(name.back())) {
                name.remove_suffix(1);
            }
            if (name != open.back()) {
                return false;
            }
            open.pop_back();
            next = gt + 1;
            // The depth after the pop tells what closed. In "<r><a>x</a><b/></r>" the "</a>"
            // leaves r alone open, so a is recorded as [3, 11); "</r>" leaves none open.
            if (open.size() == 1) {
                m_children.push_back({name, childBegin, next});
            } else if (open.empty()) {
                rootDone = true;
            }
        } else {
            // A start tag: its name, then up to its '>' outside quoted values.
            std::size_t n = lt + 1;
            while (n < text.size() && !IsSpace(text[n]) && text[n] != '/' && text[n] != '>') {
                ++n;
            }
            const std::string_view name = text.substr(lt + 1, n - lt - 1);
            if (name.empty() || (open.empty() && rootDone)) {
                return false;
            }
            char quote = 0;
            // quote holds the open quote character, or 0 outside a value. In <a b="x>y"> the first
            // '>' is passed over and the scan stops at the last one.
            while (n < text.size() && (quote != 0 || text[n] != '>')) {
                if (quote != 0) {
                    quote = text[n] == quote ? 0 : quote;
                } else if (text[n] == '"' || text[n] == '\'') {
                    quote = text[n];
                } else if (text[n] == '<') {
                    return false;
                }
                ++n;
            }
            if (n >= text.size()) {
                return false;
            }
            const bool empty = text[n - 1] == '/';
            next = n + 1;
            if (open.empty()) {
                rootSeen = true;
                m_rootName = name;
                m_rootTagEnd = next;
                m_rootEmpty = empty;
                rootDone = empty;
            } else if (open.size() == 1) {
                childBegin = lt;
                // No end tag will follow, so the child is complete now: "<b/>" in the example
                // above becomes [11, 15).
                if (empty) {
                    m_children.push_back({name, lt, next});
                }
            }
            if (!empty) {
                open.push_back(name);
            }
        }
        // Reached by a comment, CDATA section or processing instruction with no closing mark.
        if (next == std::string_view::npos) {
            return false;
        }
        i = next;
    }
    // False for a text without a root and for one that ends with elements still open.
    return rootSeen && rootDone && open.empty();
}
