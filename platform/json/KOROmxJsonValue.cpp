/*
 * Creates one-node JSON documents and reads nodes with lenient conversions. The factory methods go
 * through Adopt, which moves a node into a shared document and returns a handle to its root. The
 * getters look through the handle's node pointer, convert on the fly and leave the node as it was,
 * so a handle that refers to nothing has to be ruled out before each read.
 */
#include "json/KOROmxJsonValue.h"

#include "json/KOROmxJsonDocument.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <new>

using nlohmann::ordered_json;

KOROmxJsonValue KOROmxJsonValue::Adopt(ordered_json&& root) {
    try {
        auto document = std::make_shared<KOROmxJsonDocument>(std::move(root));
        // The node is taken before the pointer is moved: inside the call below, the arguments may
        // be evaluated in any order, and document could already be empty.
        ordered_json* node = &document->Root();
        return KOROmxJsonValue(std::move(document), node);
    } catch (...) {
        // Running out of memory ends here too, so callers learn of it through IsValid and not
        // through an exception.
        return KOROmxJsonValue();
    }
}

KOROmxJsonValue KOROmxJsonValue::NewObject() {
    return Adopt(ordered_json::object());
}

KOROmxJsonValue KOROmxJsonValue::NewArray() {
    return Adopt(ordered_json::array());
}

KOROmxJsonValue KOROmxJsonValue::NewString(const KORUnicodeString& text) {
    try {
        // Copying the text can throw before Adopt is entered, outside its own catch, which is why
        // this method has one as well.
        return Adopt(ordered_json(text.str()));
    } catch (...) {
        return KOROmxJsonValue();
    }
}

KOROmxJsonValue KOROmxJsonValue::NewInt64(std::int64_t number) {
    return Adopt(ordered_json(number));
}

KOROmxJsonValue KOROmxJsonValue::NewBool(bool flag) {
    return Adopt(ordered_json(flag));
}

KOROmxJsonValue KOROmxJsonValue::NewNull() {
    return Adopt(ordered_json());
}

bool KOROmxJsonValue::IsSoleRoot() const {
    // A handle to any node of the document raises the count, so a count of one proves that no
    // other handle would lose its node when the root is moved out.
    return m_document && m_document.use_count() == 1 && m_node == &m_document->Root();
}

bool KOROmxJsonValue::IsNull() const {
    return m_node == nullptr || m_node->is_null();
}

bool KOROmxJsonValue::IsObject() const {
    return m_node != nullptr && m_node->is_object();
}

bool KOROmxJsonValue::IsArray() const {
    return m_node != nullptr && m_node->is_array();
}

bool KOROmxJsonValue::IsString() const {
    return m_node != nullptr && m_node->is_string();
}

bool KOROmxJsonValue::IsNumber() const {
    return m_node != nullptr && m_node->is_number();
}

bool KOROmxJsonValue::IsBool() const {
    return m_node != nullptr && m_node->is_boolean();
}

KORUnicodeString KOROmxJsonValue::GetString() const {
    if (m_node == nullptr || m_node->is_null()) {
        return KORUnicodeString();
    }
    try {
        // A string is returned directly because dump would put quotes around it and escape its
        // characters.
        if (m_node->is_string()) {
            return KORUnicodeString(m_node->get_ref<const std::string&>());
        }
        // Numbers, bools and containers in their compact JSON notation; bytes that are no UTF-8
        // (only possible in texts set by our own callers) become U+FFFD rather than failing.
        return KORUnicodeString(
            m_node->dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    } catch (...) {
        return KORUnicodeString();
    }
}

std::int64_t KOROmxJsonValue::GetInt64(std::int64_t fallback) const {
    if (m_node == nullptr) {
        return fallback;
    }
    switch (m_node->type()) {
    case ordered_json::value_t::number_integer:
        return m_node->get<std::int64_t>();
    case ordered_json::value_t::number_unsigned: {
        const auto number = m_node->get<std::uint64_t>();
        // Values above the signed maximum would change sign in the cast: 9223372036854775808 gives
        // the fallback, 9223372036854775807 is returned.
        return number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? static_cast<std::int64_t>(number)
                   : fallback;
    }
    case ordered_json::value_t::number_float: {
        // Cuts towards zero, so 3.7 gives 3 and -3.7 gives -3.
        const double number = std::trunc(m_node->get<double>());
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        constexpr double limit = 9223372036854775808.0;
        // The range is tested before the cast, since converting a double that does not fit is
        // undefined. The lower bound is inclusive because -2^63 is itself a valid result; NaN and
        // infinities give the fallback.
        return std::isfinite(number) && number >= -limit && number < limit
                   ? static_cast<std::int64_t>(number)
                   : fallback;
    }
    case ordered_json::value_t::string: {
        std::int64_t number = 0;
        return KORUnicodeString(m_node->get_ref<const std::string&>()).ToInt64(number) ? number
                                                                                       : fallback;
    }
    default:
        return fallback;
    }
}

bool KOROmxJsonValue::GetBool(bool fallback) const {
    if (m_node == nullptr) {
        return fallback;
    }
    switch (m_node->type()) {
    case ordered_json::value_t::boolean:
        return m_node->get<bool>();
    case ordered_json::value_t::number_integer:
    case ordered_json::value_t::number_unsigned:
    case ordered_json::value_t::number_float:
        // No truncation here: 0.5 reads as true, although GetInt64 gives 0 for it.
        return m_node->get<double>() != 0.0;
    case ordered_json::value_t::string: {
        const KORUnicodeString text(m_node->get_ref<const std::string&>());
        if (text.EqualsIgnoreCase("true")) {
            return true;
        }
        if (text.EqualsIgnoreCase("false")) {
            return false;
        }
        // Only the two words count, so the string "1" gives the fallback while the number 1 is
        // true.
        return fallback;
    }
    default:
        return fallback;
    }
}

KOROmxJsonObject KOROmxJsonValue::ToObject() const {
    return IsObject() ? KOROmxJsonObject(*this) : KOROmxJsonObject();
}

KOROmxJsonArray KOROmxJsonValue::ToArray() const {
    return IsArray() ? KOROmxJsonArray(*this) : KOROmxJsonArray();
}
