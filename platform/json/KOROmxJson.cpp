#include "json/KOROmxJson.h"

#include <algorithm>

#include "json/KOROmxJsonDocument.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <new>
#include <optional>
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

// Walks the text along a path (KOROmxJson::ParseEach) and builds only the values at its end,
// one at a time, each handed on as soon as it is read.
class PathReader : public nlohmann::json_sax<ordered_json> {
public:
    // Receives each value at the path's end, with its key.
    using Found = std::function<HRESULT(std::string_view key, ordered_json&& value,
                                        const std::vector<std::size_t>& place)>;

    PathReader(const std::vector<std::string_view>& path, Found found)
        : m_path(path), m_found(std::move(found)), m_place(path.size()), m_firstStep(path.empty()) {
    }

    bool FoundFirstStep() const { return m_firstStep; }
    HRESULT VisitResult() const { return m_visitResult; }

    bool null() override {
        return Scalar([&](DocumentBuilder& b) { return b.null(); });
    }
    bool boolean(bool value) override {
        return Scalar([&](DocumentBuilder& b) { return b.boolean(value); });
    }
    bool number_integer(number_integer_t value) override {
        return Scalar([&](DocumentBuilder& b) { return b.number_integer(value); });
    }
    bool number_unsigned(number_unsigned_t value) override {
        return Scalar([&](DocumentBuilder& b) { return b.number_unsigned(value); });
    }
    bool number_float(number_float_t value, const string_t& text) override {
        return Scalar([&](DocumentBuilder& b) { return b.number_float(value, text); });
    }
    bool string(string_t& value) override {
        return Scalar([&](DocumentBuilder& b) { return b.string(value); });
    }
    bool binary(binary_t& value) override {
        return Scalar([&](DocumentBuilder& b) { return b.binary(value); });
    }
    bool start_object(std::size_t size) override {
        return Open(true, [&](DocumentBuilder& b) { return b.start_object(size); });
    }
    bool start_array(std::size_t size) override {
        return Open(false, [&](DocumentBuilder& b) { return b.start_array(size); });
    }
    bool key(string_t& name) override {
        if (m_captured) {
            return m_captured->key(name);
        }
        const Frame& frame = m_frames.back();
        m_memberOnPath = false;
        if (frame.level != kOffPath) {
            const std::string_view step = m_path[frame.level];
            m_memberOnPath = step == "*" || (step != "[]" && step == name);
            if (m_memberOnPath && frame.level + 1 == m_path.size()) {
                m_key = name;
            }
        }
        return true;
    }
    bool end_object() override {
        return Close([](DocumentBuilder& b) { return b.end_object(); });
    }
    bool end_array() override {
        return Close([](DocumentBuilder& b) { return b.end_array(); });
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    static constexpr std::size_t kOffPath = static_cast<std::size_t>(-1);
    struct Frame {
        bool object;
        std::size_t level;        // the steps walked to reach this container, or kOffPath
        std::size_t children = 0; // its members or elements so far
    };

    // The steps walked to reach the value that starts now, or kOffPath; its place is noted.
    std::size_t LevelOfNext() {
        if (m_frames.empty()) {
            return 0;
        }
        Frame& frame = m_frames.back();
        ++frame.children;
        if (frame.level == kOffPath) {
            return kOffPath;
        }
        const std::size_t level = frame.object
                                      ? (m_memberOnPath ? frame.level + 1 : kOffPath)
                                      : (m_path[frame.level] == "[]" ? frame.level + 1 : kOffPath);
        if (level != kOffPath) {
            m_place[level - 1] = frame.children;
        }
        return level;
    }
    // Whether the value at the end of the first step is one the next step walks.
    void NoteFirstStep(std::size_t level, bool object, bool array) {
        if (level == 1 && !m_path.empty()) {
            m_firstStep = m_firstStep || m_path.size() == 1 || (m_path[1] == "[]" ? array : object);
        }
    }
    void StartCapture() {
        m_captured.emplace(s_noCounted);
        m_depth = 0;
        if (m_frames.empty() || !m_frames.back().object) {
            m_key.clear();
        }
    }
    bool EndCapture() {
        ordered_json value = std::move(m_captured->Root());
        m_captured.reset();
        m_visitResult = m_found(m_key, std::move(value), m_place);
        m_memberOnPath = false;
        return SUCCEEDED(m_visitResult);
    }

    template <class Event> bool Scalar(Event&& event) {
        if (m_captured) {
            return event(*m_captured);
        }
        const std::size_t level = LevelOfNext();
        m_memberOnPath = false;
        NoteFirstStep(level, false, false);
        if (level == m_path.size()) {
            StartCapture();
            return event(*m_captured) && EndCapture();
        }
        return true;
    }
    template <class Event> bool Open(bool object, Event&& event) {
        if (m_captured) {
            ++m_depth;
            return event(*m_captured);
        }
        const std::size_t level = LevelOfNext();
        m_memberOnPath = false;
        NoteFirstStep(level, object, !object);
        if (level == m_path.size()) {
            StartCapture();
            m_depth = 1;
            return event(*m_captured);
        }
        m_frames.push_back({object, level, 0});
        return true;
    }
    template <class Event> bool Close(Event&& event) {
        if (m_captured) {
            if (!event(*m_captured)) {
                return false;
            }
            return --m_depth > 0 || EndCapture();
        }
        m_frames.pop_back();
        return true;
    }

    static inline const std::vector<std::string_view> s_noCounted;
    const std::vector<std::string_view>& m_path;
    Found m_found;
    std::vector<std::size_t> m_place;
    std::vector<Frame> m_frames;
    bool m_memberOnPath = false;
    std::string m_key;
    std::optional<DocumentBuilder> m_captured; // the value at the path's end being read
    std::size_t m_depth = 0;                   // its containers open
    bool m_firstStep;
    HRESULT m_visitResult = S_OK;
};

// What every reading of a text checks first: its size, and its nesting before any of it is
// built.
HRESULT CheckBounds(std::string_view view) {
    if (view.size() > KOROmxJson::MaxTextSize) {
        return E_INVALIDARG;
    }
    return Prescan(view, KOROmxJson::MaxDepth);
}

// One strict pass of the parser over the text, handing its events to handler.
template <class Handler> bool SaxParse(std::string_view view, Handler& handler) {
    return ordered_json::sax_parse(view.begin(), view.end(), &handler,
                                   nlohmann::detail::input_format_t::json, /*strict=*/true,
                                   /*ignore_comments=*/false);
}

} // namespace

HRESULT KOROmxJson::ParseEach(const KORUnicodeString& text,
                              const std::vector<std::string_view>& path, const Visit& visit) {
    const std::string_view view = text.view();
    if (const HRESULT hr = CheckBounds(view); FAILED(hr)) {
        return hr;
    }
    try {
        PathReader reader(path, [&visit](std::string_view key, ordered_json&& value,
                                         const std::vector<std::size_t>& place) {
            return visit(key, KOROmxJsonValue::Adopt(std::move(value)), place);
        });
        if (!SaxParse(view, reader)) {
            return FAILED(reader.VisitResult()) ? reader.VisitResult() : E_FAIL;
        }
        return reader.FoundFirstStep() ? S_OK : S_FALSE;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT KOROmxJson::Parse(const KORUnicodeString& text, KOROmxJsonValue& out) {
    return Parse(text, {}, out);
}

HRESULT KOROmxJson::Parse(const KORUnicodeString& text,
                          const std::vector<std::string_view>& countedKeys, KOROmxJsonValue& out) {
    const std::string_view view = text.view();
    if (const HRESULT hr = CheckBounds(view); FAILED(hr)) {
        return hr;
    }
    try {
        DocumentBuilder builder(countedKeys);
        if (!SaxParse(view, builder)) {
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
