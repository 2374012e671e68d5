/*
 * Keeps one process-wide registry that ties class names and interface ids to meta-classes and to
 * the functions that create objects. Registration fills the tables, and CreateInstance() later
 * reads them, preferring a creation function to a binding. Table access happens under a single
 * lock that is not recursive, so code run while it is held must not call back into the runtime.
 * Meta-classes are owned here and never removed, which is why raw pointers to them can be stored
 * and handed out.
 */
#include "core/KORComponentRuntime.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

struct Binding {
    const KORMetaClass* classMeta;
    const KORMetaClass* interfaceMeta;
    KORComponentRuntime::BindingFunction bind;
};

struct Registry {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<KORMetaClass>> metaClasses;
    std::map<std::string, KORComponentRuntime::CreationFunction> creators;
    std::vector<Binding> bindings;
    std::map<std::string, const KORMetaClass*> interfaces;
    std::vector<KORUnicodeString> creatable;

    // The caller must hold the lock. A class with both a binding and a creation function is listed
    // once, at the place of its first registration.
    void NoteCreatable(const KORUnicodeString& name) {
        for (const auto& known : creatable) {
            if (known == name) {
                return;
            }
        }
        creatable.push_back(name);
    }
};

// Built on first use, so load-time registrations in other source files work whatever order the
// static initialisers run in.
Registry& TheRegistry() {
    static Registry* registry = new Registry(); // lives until exit; plug-ins register at load
    return *registry;
}

} // namespace

// The first call for a name fixes its parent, extended name, framework and kind; later calls get
// the same object and their other arguments are ignored.
const KORMetaClass* KORComponentRuntime::GetMetaClass(const KORUnicodeString& className,
                                                      const KORMetaClass* parent,
                                                      const KORUnicodeString& extendedName,
                                                      const KORUnicodeString& framework,
                                                      KORMetaKind kind) {
    Registry& reg = TheRegistry();
    std::lock_guard guard(reg.lock);
    auto& slot = reg.metaClasses[className.str()];
    if (!slot) {
        slot = std::make_unique<KORMetaClass>(className, parent, extendedName, framework, kind);
    }
    return slot.get();
}

const KORMetaClass* KORComponentRuntime::FindMetaClass(const KORUnicodeString& className) {
    Registry& reg = TheRegistry();
    std::lock_guard guard(reg.lock);
    const auto hit = reg.metaClasses.find(className.str());
    return hit == reg.metaClasses.end() ? nullptr : hit->second.get();
}

HRESULT KORComponentRuntime::RegisterFunctionCreation(const KORUnicodeString& className,
                                                      CreationFunction create) {
    if (className.IsEmpty() || !create) {
        return E_INVALIDARG;
    }
    Registry& reg = TheRegistry();
    std::lock_guard guard(reg.lock);
    // A repeated registration replaces the earlier function, but the class keeps its place in the
    // creatable list.
    reg.creators[className.str()] = create;
    reg.NoteCreatable(className);
    return S_OK;
}

HRESULT KORComponentRuntime::AddInterfaceBinding(const KORMetaClass* classMeta,
                                                 const KORMetaClass* interfaceMeta,
                                                 BindingFunction bind) {
    if (!classMeta || !interfaceMeta || !bind) {
        return E_INVALIDARG;
    }
    Registry& reg = TheRegistry();
    std::lock_guard guard(reg.lock);
    // Comparing pointers is enough because there is one meta-class per name. A repeated pair keeps
    // the first function and returns S_FALSE, which still counts as success.
    for (const auto& known : reg.bindings) {
        if (known.classMeta == classMeta && known.interfaceMeta == interfaceMeta) {
            return S_FALSE;
        }
    }
    reg.bindings.push_back({classMeta, interfaceMeta, bind});
    reg.NoteCreatable(classMeta->GetName());
    return S_OK;
}

HRESULT KORComponentRuntime::RegisterInterface(const KORUnicodeString& interfaceId, KORMetaKind,
                                               const KORMetaClass* interfaceMeta) {
    if (interfaceId.IsEmpty() || !interfaceMeta) {
        return E_INVALIDARG;
    }
    Registry& reg = TheRegistry();
    std::lock_guard guard(reg.lock);
    // The kind argument is not used, and a later registration under the same id replaces the
    // earlier one.
    reg.interfaces[interfaceId.str()] = interfaceMeta;
    return S_OK;
}

const KORMetaClass* KORComponentRuntime::FindInterface(const KORUnicodeString& interfaceId) {
    Registry& reg = TheRegistry();
    std::lock_guard guard(reg.lock);
    const auto hit = reg.interfaces.find(interfaceId.str());
    return hit == reg.interfaces.end() ? nullptr : hit->second;
}

HRESULT KORComponentRuntime::CreateInstance(const KORUnicodeString& className,
                                            KORBaseUnknown_var& object) {
    // Cleared before any check, so the caller holds a null handle after every failure.
    object.Reset();
    if (className.IsEmpty()) {
        return E_INVALIDARG;
    }
    CreationFunction create = nullptr;
    BindingFunction bind = nullptr;
    {
        Registry& reg = TheRegistry();
        std::lock_guard guard(reg.lock);
        const auto hit = reg.creators.find(className.str());
        if (hit != reg.creators.end()) {
            create = hit->second;
        } else {
            for (const auto& binding : reg.bindings) {
                if (binding.classMeta->GetName() == className) {
                    bind = binding.bind;
                    break;
                }
            }
        }
    }
    if (!create && !bind) {
        return REGDB_E_CLASSNOTREG;
    }
    // Creation runs outside the lock: constructors may look up meta-classes themselves.
    KORBaseUnknown* created = create ? create() : bind(nullptr, nullptr);
    // Null has two causes that share this result: the constructor threw, or a binding built an
    // object that lacks its interface.
    if (!created) {
        return E_OUTOFMEMORY;
    }
    object = KORBaseUnknown_var(created);
    return S_OK;
}

bool KORComponentRuntime::HasCreationFunction(const KORUnicodeString& className) {
    Registry& reg = TheRegistry();
    std::lock_guard guard(reg.lock);
    return reg.creators.count(className.str()) != 0;
}

std::vector<KORUnicodeString>
KORComponentRuntime::GetBoundInterfaces(const KORUnicodeString& className) {
    Registry& reg = TheRegistry();
    std::lock_guard guard(reg.lock);
    std::vector<KORUnicodeString> names;
    for (const auto& binding : reg.bindings) {
        if (binding.classMeta->GetName() == className) {
            names.push_back(binding.interfaceMeta->GetName());
        }
    }
    return names;
}

std::vector<KORUnicodeString> KORComponentRuntime::GetCreatableClasses() {
    Registry& reg = TheRegistry();
    std::lock_guard guard(reg.lock);
    // Returns a copy made under the lock, so callers can iterate while other threads register.
    return reg.creatable;
}
