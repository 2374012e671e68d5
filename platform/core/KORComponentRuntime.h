// The component runtime: meta-classes, the interface dictionary, creation functions by class
// name and creation through an interface binding. Process-wide and thread-safe.
#pragma once

#include "core/KORMetaClass.h"
#include "core/KORResult.h"
#include "core/KORVar.h"

#include <vector>

class KORComponentRuntime {
public:
    using CreationFunction = KORBaseUnknown* (*)();
    // A class's exported binding function: given an object it returns the object's interface
    // pointer (null when the object does not implement it); given null it creates an object.
    using BindingFunction = KORBaseUnknown* (*)(KORBaseUnknown* object, KORBaseUnknown* outer);

    // The meta-class of the given name, created on first call; later calls return the same one.
    static const KORMetaClass* GetMetaClass(const KORUnicodeString& className,
                                            const KORMetaClass* parent,
                                            const KORUnicodeString& extendedName,
                                            const KORUnicodeString& framework,
                                            KORMetaKind kind = KORMetaKind::Implementation);
    static const KORMetaClass* FindMetaClass(const KORUnicodeString& className);

    static HRESULT RegisterFunctionCreation(const KORUnicodeString& className,
                                            CreationFunction create);
    static HRESULT AddInterfaceBinding(const KORMetaClass* classMeta,
                                       const KORMetaClass* interfaceMeta, BindingFunction bind);
    // Enters an interface under its identifier.
    static HRESULT RegisterInterface(const KORUnicodeString& interfaceId, KORMetaKind kind,
                                     const KORMetaClass* interfaceMeta);
    static const KORMetaClass* FindInterface(const KORUnicodeString& interfaceId);

    // Creates an object by class name: through its creation function, else through the first
    // interface binding of the class. An unknown name gives a null handle and
    // REGDB_E_CLASSNOTREG.
    static HRESULT CreateInstance(const KORUnicodeString& className, KORBaseUnknown_var& object);
    template <class T>
    static HRESULT CreateInstance(const KORUnicodeString& className, KORVar<T>& object) {
        KORBaseUnknown_var created;
        object.Reset();
        const HRESULT hr = CreateInstance(className, created);
        if (FAILED(hr)) {
            return hr;
        }
        object = KORVar<T>::Cast(created);
        return object ? S_OK : E_NOINTERFACE;
    }

    // Helper of the binding functions: creates the object with create() when none is given and
    // checks that it carries the interface.
    template <class Interface>
    static KORBaseUnknown* ToCreateBOA(KORBaseUnknown* object, KORBaseUnknown* /*outer*/,
                                       KORBaseUnknown* (*create)()) {
        if (!object) {
            object = create ? create() : nullptr;
        }
        return object && dynamic_cast<Interface*>(object) ? object : nullptr;
    }

    static bool HasCreationFunction(const KORUnicodeString& className);
    // Interfaces bound to a class, by interface name.
    static std::vector<KORUnicodeString> GetBoundInterfaces(const KORUnicodeString& className);
    // Every class with a creation function or an interface binding, in registration order.
    static std::vector<KORUnicodeString> GetCreatableClasses();
};
