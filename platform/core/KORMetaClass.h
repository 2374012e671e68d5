// What the component runtime knows of one class or interface.
#pragma once

#include "core/KORUnicodeString.h"

enum class KORMetaKind { Implementation, Interface };

// One node of a class hierarchy, linked upwards through the parent. The link is fixed at
// construction, so a parent has to exist before its children.
class KORMetaClass {
public:
    KORMetaClass(KORUnicodeString name, const KORMetaClass* parent, KORUnicodeString extendedName,
                 KORUnicodeString framework, KORMetaKind kind)
        : m_name(std::move(name)), m_parent(parent), m_extendedName(std::move(extendedName)),
          m_framework(std::move(framework)), m_kind(kind) {}

    const KORUnicodeString& GetName() const { return m_name; }
    const KORMetaClass* GetParent() const { return m_parent; }
    const KORUnicodeString& GetExtendedName() const { return m_extendedName; }
    const KORUnicodeString& GetFramework() const { return m_framework; }
    KORMetaKind GetKind() const { return m_kind; }

    // True for this class and every class on its parent chain.
    bool IsAKindOf(std::string_view className) const {
        // The walk starts at this class and ends at the null parent of a root. For C under B under
        // A, asking C for "A" compares three names.
        for (const KORMetaClass* meta = this; meta; meta = meta->m_parent) {
            if (meta->m_name == className) {
                return true;
            }
        }
        return false;
    }

private:
    KORUnicodeString m_name;
    // Not owned: the parent must outlive this object, because IsAKindOf follows the pointer.
    const KORMetaClass* m_parent;
    KORUnicodeString m_extendedName;
    KORUnicodeString m_framework;
    KORMetaKind m_kind;
};
