/*
 * Answers type questions for the root class; IsA() and IsAKindOf() go through the virtual
 * GetMetaObject(), so a subclass that overrides only that method changes both answers.
 */
#include "core/KORBaseUnknown.h"

#include "core/KORComponentRuntime.h"

const KORMetaClass* KORBaseUnknown::MetaObject() {
    static const KORMetaClass* meta = KORComponentRuntime::GetMetaClass(
        "KORBaseUnknown", nullptr, "KORNull", "KORSystem", KORMetaKind::Interface);
    return meta;
}

const KORMetaClass* KORBaseUnknown::GetMetaObject() const {
    return MetaObject();
}

const char* KORBaseUnknown::IsA() const {
    return GetMetaObject()->GetName().c_str();
}

bool KORBaseUnknown::IsAKindOf(const char* className) const {
    return className && GetMetaObject()->IsAKindOf(className);
}
