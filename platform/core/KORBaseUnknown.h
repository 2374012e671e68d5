// Root of every component: an intrusive reference count and the meta-class operations.
// Interfaces derive from it virtually, so an object with several interfaces has one count and
// one identity. Components are neither copyable nor movable.
#pragma once

#include <atomic>

class KORMetaClass;

class KORBaseUnknown {
public:
    KORBaseUnknown() = default;
    KORBaseUnknown(const KORBaseUnknown&) = delete;
    KORBaseUnknown& operator=(const KORBaseUnknown&) = delete;
    virtual ~KORBaseUnknown() = default;

    void AddRef() const noexcept { m_references.fetch_add(1, std::memory_order_relaxed); }
    void Release() const noexcept {
        if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }
    long ReferenceCount() const noexcept { return m_references.load(std::memory_order_relaxed); }

    static const KORMetaClass* MetaObject();
    virtual const KORMetaClass* GetMetaObject() const;
    // The class name held by the meta-class.
    virtual const char* IsA() const;
    virtual bool IsAKindOf(const char* className) const;

private:
    mutable std::atomic<long> m_references{0};
};
