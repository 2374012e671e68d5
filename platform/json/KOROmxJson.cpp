#include "json/KOROmxJson.h"

#include <algorithm>

#include "json/KOROmxJsonDocument.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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

// Builds the document as the parser reads the text. The members of an object are a vector that
// nlohmann searches linearly for every key it adds, so an object of n members would cost n*n/2
// key comparisons; here an object of KeyIndexFrom members or more gets a hash index (key hash ->
// position) while it is being read. A repeated key keeps its first position and takes the last
// value, as nlohmann's own reader does.
//
// An array that is the value of a counted key keeps only its length: each of its elements is
// read as null, whatever it holds.
class DocumentBuilder : public nlohmann::json_sax<ordered_json> {
public:
    static constexpr std::size_t KeyIndexFrom = 32;

    explicit DocumentBuilder(const std::vector<std::string_view>& counted = {})
        : m_counted(counted) {}

    ordered_json& Root() { return m_root; }

    bool null() override { return Value(nullptr); }
    bool boolean(bool value) override { return Value(value); }
    bool number_integer(number_integer_t value) override { return Value(value); }
    bool number_unsigned(number_unsigned_t value) override { return Value(value); }
    bool number_float(number_float_t value, const string_t&) override { return Value(value); }
    bool string(string_t& value) override { return Value(std::move(value)); }
    bool binary(binary_t& value) override { return Value(ordered_json::binary(std::move(value))); }
    bool start_object(std::size_t) override {
        m_countNext = false;
        if (m_skipped > 0) {
            return Skip();
        }
        m_open.push_back({Add(ordered_json::value_t::object), {}});
        return true;
    }
    bool key(string_t& name) override {
        if (m_skipped > 0) {
            return true;
        }
        m_countNext = std::find(m_counted.begin(), m_counted.end(), std::string_view(name)) !=
                      m_counted.end();
        Open& open = m_open.back();
        // The members as the vector they are (ordered_map's own operator[] looks up keys).
        ordered_json::object_t::Container& members = *open.node->get_ptr<ordered_json::object_t*>();
        const std::size_t hash = std::hash<std::string_view>()(name);
        if (!open.index.empty() || members.size() >= KeyIndexFrom) {
            if (open.index.empty()) {
                open.index.reserve(members.size() * 2);
                for (std::size_t i = 0; i < members.size(); ++i) {
                    open.index.emplace(std::hash<std::string_view>()(members[i].first), i);
                }
            }
            const auto [first, last] = open.index.equal_range(hash);
            for (auto hit = first; hit != last; ++hit) {
                if (members[hit->second].first == name) {
                    m_member = &members[hit->second].second;
                    return true;
                }
            }
        } else {
            for (auto& member : members) {
                if (member.first == name) {
                    m_member = &member.second;
                    return true;
                }
            }
        }
        if (!open.index.empty()) {
            open.index.emplace(hash, members.size());
        }
        members.emplace_back(std::move(name), nullptr);
        m_member = &members.back().second;
        return true;
    }
    bool end_object() override {
        if (m_skipped > 1) {
            --m_skipped;
            return true;
        }
        m_open.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        const bool counted = m_countNext;
        m_countNext = false;
        if (m_skipped > 0) {
            return Skip();
        }
        m_open.push_back({Add(ordered_json::value_t::array), {}});
        if (counted) {
            m_skipped = 1;
        }
        return true;
    }
    bool end_array() override {
        if (m_skipped > 1) {
            --m_skipped;
            return true;
        }
        m_skipped = 0;
        m_open.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    struct Open {
        ordered_json* node;
        std::unordered_multimap<std::size_t, std::size_t> index; // objects only
    };

    template <class V> bool Value(V&& value) {
        m_countNext = false;
        if (m_skipped == 1) {
            Add(nullptr); // an element of a counted array
        } else if (m_skipped == 0) {
            Add(std::forward<V>(value));
        }
        return true;
    }
    // A container inside a counted array: one null element for it at the array's level, and
    // nothing of what it holds.
    bool Skip() {
        if (m_skipped == 1) {
            Add(nullptr);
        }
        ++m_skipped;
        return true;
    }
    // Places a value: the root, the next element of the open array, or the member whose key
    // was just read.
    template <class V> ordered_json* Add(V&& value) {
        if (m_open.empty()) {
            m_root = ordered_json(std::forward<V>(value));
            return &m_root;
        }
        ordered_json& container = *m_open.back().node;
        if (container.is_array()) {
            auto& elements = *container.get_ptr<ordered_json::array_t*>();
            elements.emplace_back(std::forward<V>(value));
            return &elements.back();
        }
        *m_member = ordered_json(std::forward<V>(value));
        return m_member;
    }

    ordered_json m_root;
    std::vector<Open> m_open;
    ordered_json* m_member = nullptr;
    const std::vector<std::string_view>& m_counted;
    bool m_countNext = false; // the value to come is that of a counted key
    // Inside a counted array: 1 for its own elements, more inside a container among them.
    std::size_t m_skipped = 0;
};

} // namespace

HRESULT KOROmxJson::Parse(const KORUnicodeString& text, KOROmxJsonValue& out) {
    return Parse(text, {}, out);
}

HRESULT KOROmxJson::Parse(const KORUnicodeString& text,
                          const std::vector<std::string_view>& countedKeys, KOROmxJsonValue& out) {
    const std::string_view view = text.view();
    if (view.size() > MaxTextSize) {
        return E_INVALIDARG;
    }
    if (const HRESULT hr = Prescan(view, MaxDepth); FAILED(hr)) {
        return hr;
    }
    try {
        DocumentBuilder builder(countedKeys);
        if (!ordered_json::sax_parse(view.begin(), view.end(), &builder,
                                     nlohmann::detail::input_format_t::json, /*strict=*/true,
                                     /*ignore_comments=*/false)) {
            return E_FAIL;
        }
        auto document = std::make_shared<KOROmxJsonDocument>(std::move(builder.Root()));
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
