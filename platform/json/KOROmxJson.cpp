#include "json/KOROmxJson.h"

#include "json/KOROmxJsonDocument.h"

#include <nlohmann/json.hpp>

#include <new>
#include <string_view>

using nlohmann::ordered_json;

namespace {

// One pass over the text before the parser sees it.
// - Depth: the parser itself does not recurse, but copying, writing and walking a document do;
//   refusing deep texts up front keeps all of them within the stack. Brackets inside strings
//   don't count.
// - NUL: the parser takes a NUL byte for the end of the input and would accept "[1]\0junk";
//   a NUL is never valid JSON (inside a string it would have to be escaped).
HRESULT Prescan(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (c == '\0') {
            return E_FAIL;
        }
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return E_INVALIDARG;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return S_OK;
}

} // namespace

HRESULT KOROmxJson::Parse(const KORUnicodeString& text, KOROmxJsonValue& out) {
    const std::string_view view = text.view();
    if (view.size() > MaxTextSize) {
        return E_INVALIDARG;
    }
    if (const HRESULT hr = Prescan(view, MaxDepth); FAILED(hr)) {
        return hr;
    }
    try {
        auto document = std::make_shared<KOROmxJsonDocument>(
            ordered_json::parse(view.begin(), view.end(), nullptr, /*allow_exceptions=*/false,
                                /*ignore_comments=*/false));
        if (document->Root().is_discarded()) {
            return E_FAIL;
        }
        ordered_json* root = &document->Root();
        out = KOROmxJsonValue(std::move(document), root);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT KOROmxJson::Serialize(const KOROmxJsonValue& value, KORUnicodeString& out, bool pretty) {
    if (!value.IsValid()) {
        return E_INVALIDARG;
    }
    try {
        out = KORUnicodeString(value.m_node->dump(pretty ? 4 : -1, ' ', false,
                                                  ordered_json::error_handler_t::replace));
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}
