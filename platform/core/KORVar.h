// Counted handle of a component: copying takes a reference, destruction releases it.
#pragma once

#include "core/KORBaseUnknown.h"

#include <cassert>
#include <type_traits>
#include <utility>

// Keeps a component alive by holding one reference for as long as it points to the object. Copying
// takes another reference, while moving transfers the existing one and leaves the source empty.
// Assignment and Reset swap with a temporary, whose destructor then releases the old object.
// Dereferencing requires a non-empty handle, which the asserts check in debug builds.
template <class T> class KORVar {
public:
    KORVar() = default;
    KORVar(std::nullptr_t) {}
    KORVar(T* object) : m_object(object) { Acquire(); }
    KORVar(const KORVar& other) : m_object(other.m_object) { Acquire(); }
    KORVar(KORVar&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    KORVar(const KORVar<U>& other) : m_object(other.get()) {
        Acquire();
    }
    ~KORVar() { Drop(); }

    // The by-value parameter already owns its reference, so self-assignment is harmless and the
    // old object is released only when other is destroyed.
    KORVar& operator=(KORVar other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }

    // A handle of another interface of the same object, or an empty one.
    template <class U> static KORVar Cast(const KORVar<U>& other) {
        // A failed dynamic_cast yields null and so an empty handle; a successful one takes its own
        // reference.
        return KORVar(other.get() ? dynamic_cast<T*>(other.get()) : nullptr);
    }

    T* get() const { return m_object; }
    T* operator->() const {
        assert(m_object && "use of an empty handle");
        return m_object;
    }
    T& operator*() const {
        assert(m_object && "use of an empty handle");
        return *m_object;
    }
    explicit operator bool() const { return m_object != nullptr; }
    bool IsNull() const { return m_object == nullptr; }
    void Reset() { KORVar().swap(*this); }
    void swap(KORVar& other) noexcept { std::swap(m_object, other.m_object); }
    friend bool operator==(const KORVar& a, const KORVar& b) { return a.m_object == b.m_object; }

private:
    void Acquire() {
        if (m_object) {
            static_cast<const KORBaseUnknown*>(m_object)->AddRef();
        }
    }
    void Drop() {
        if (m_object) {
            static_cast<const KORBaseUnknown*>(m_object)->Release();
        }
    }
    T* m_object = nullptr;
};

using KORBaseUnknown_var = KORVar<KORBaseUnknown>;
