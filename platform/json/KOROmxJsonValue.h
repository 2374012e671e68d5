// A handle to one node of a JSON document.
//
// A handle is two pointers: the document it belongs to (shared, so any handle keeps the whole
// document alive) and the node inside it. Copying a handle is cheap and shares the document;
// nothing is ever copied on read. A default-constructed handle refers to nothing: it reads as
// null, every getter gives its empty value and every change fails with E_INVALIDARG.
//
// Node handles behave like references into a std::vector: adding members to an object or
// elements to an array (or removing them) may move that container's children, so handles to
// those children must be fetched again afterwards. Handles to the container itself, to its
// siblings and to its ancestors stay valid.
#pragma once

#include "core/KORResult.h"
#include "core/KORUnicodeString.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>

class KOROmxJsonObject;
class KOROmxJsonArray;
class KOROmxJsonDocument;

class KOROmxJsonValue {
public:
    KOROmxJsonValue() = default;

    // New one-node documents.
    static KOROmxJsonValue NewObject();
    static KOROmxJsonValue NewArray();
    static KOROmxJsonValue NewString(const KORUnicodeString& text);
    static KOROmxJsonValue NewInt64(std::int64_t number);
    static KOROmxJsonValue NewBool(bool flag);
    static KOROmxJsonValue NewNull();

    // True when the handle refers to a node (a JSON null included).
    bool IsValid() const { return m_node != nullptr; }
    // True for a JSON null and for a handle that refers to nothing.
    bool IsNull() const;
    bool IsObject() const;
    bool IsArray() const;
    bool IsString() const;
    bool IsNumber() const;
    bool IsBool() const;

    // The value as text: a string as it is, a number in its JSON notation, a bool as "true" or
    // "false", an object or array as its compact JSON text; null or nothing gives "".
    KORUnicodeString GetString() const;
    // A number (a fraction is cut off) or a string of decimal digits; anything else, or a value
    // out of range, gives the fallback.
    std::int64_t GetInt64(std::int64_t fallback = 0) const;
    // A bool, a string "true"/"false" (letter case ignored) or a number (non-zero is true);
    // anything else gives the fallback.
    bool GetBool(bool fallback = false) const;

    // Views of the same node; a handle that refers to nothing when the node is of another type.
    KOROmxJsonObject ToObject() const;
    KOROmxJsonArray ToArray() const;

    // True when both handles refer to the same node of the same document.
    bool IsSameNode(const KOROmxJsonValue& other) const { return m_node == other.m_node; }

private:
    friend class KOROmxJson;
    friend class KOROmxJsonObject;
    friend class KOROmxJsonArray;
    friend class KOROmxJsonWriter;

    KOROmxJsonValue(std::shared_ptr<KOROmxJsonDocument> document, nlohmann::ordered_json* node)
        : m_document(std::move(document)), m_node(node) {}
    // A handle to the root of a fresh document holding the given node.
    static KOROmxJsonValue Adopt(nlohmann::ordered_json&& root);

    // True when the handle is the only one of its document and refers to its root: then the
    // whole document may be moved out of it.
    bool IsSoleRoot() const;

    std::shared_ptr<KOROmxJsonDocument> m_document;
    nlohmann::ordered_json* m_node = nullptr;
};

// The object and array views complete this header, so one include serves a caller.
#include "json/KOROmxJsonArray.h"
#include "json/KOROmxJsonObject.h"
