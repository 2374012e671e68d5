// Declaration and registration helpers for components.
//
// In a class:                 KOR_DECLARE_COMPONENT(Class)   or   KOR_DECLARE_INTERFACE(Interface)
// In its source file:         KOR_IMPLEMENT_COMPONENT(Class, Parent, "Framework")
//                             KOR_IMPLEMENT_INTERFACE(Interface, "{id}", "Framework")
// Registration at load time:  KOR_REGISTER_COMPONENT(Class, Interface)  (meta-class, binding,
//                             creation function, in that order), KOR_REGISTER_CREATION(Class)
//                             or KOR_REGISTER_BINDING(Class, Interface).
#pragma once

#include "core/KORComponentRuntime.h"

#include <new>

// Needs a class derived from KORBaseUnknown, because three of the declared methods are overrides.
// CreateByName() is static and takes no arguments, so its address fits
// KORComponentRuntime::CreationFunction. The macro ends in private:, so whatever follows it in the
// class body is private until the next access specifier.
#define KOR_DECLARE_COMPONENT(Class)                                                               \
public:                                                                                            \
    static const KORMetaClass* MetaObject();                                                       \
    const KORMetaClass* GetMetaObject() const override;                                            \
    const char* IsA() const override;                                                              \
    bool IsAKindOf(const char* className) const override;                                          \
    static KORBaseUnknown* CreateByName();                                                         \
                                                                                                   \
private:

// Adds only static members and overrides nothing, so a component that implements the interface
// keeps reporting its own class from GetMetaObject() and IsA(). ClassName() is complete here: for
// an interface IBar it returns the text "IBar", while ClassId() and MetaObject() get their bodies
// from KOR_IMPLEMENT_INTERFACE. Members after the macro are private until another access
// specifier.
#define KOR_DECLARE_INTERFACE(Interface)                                                           \
public:                                                                                            \
    static const KORMetaClass* MetaObject();                                                       \
    static const char* ClassId();                                                                  \
    static const char* ClassName() {                                                               \
        return #Interface;                                                                         \
    }                                                                                              \
                                                                                                   \
private:

// The static in MetaObject() limits the registry lookup to the first call. Parent::MetaObject() is
// evaluated as an argument, before GetMetaClass() takes the registry lock, so a chain of parents
// registers from the root down without locking twice. IsA() and IsAKindOf() use this class's own
// meta-class, so a subclass that lacks the macro answers with its parent's name. CreateByName()
// needs a default constructor, turns any exception into null, and returns an object whose count
// starts at zero, leaving the first reference to the caller.
#define KOR_IMPLEMENT_COMPONENT(Class, Parent, Framework)                                          \
    const KORMetaClass* Class::MetaObject() {                                                      \
        static const KORMetaClass* meta =                                                          \
            KORComponentRuntime::GetMetaClass(#Class, Parent::MetaObject(), "KORNull", Framework); \
        return meta;                                                                               \
    }                                                                                              \
    const KORMetaClass* Class::GetMetaObject() const {                                             \
        return MetaObject();                                                                       \
    }                                                                                              \
    const char* Class::IsA() const {                                                               \
        return MetaObject()->GetName().c_str();                                                    \
    }                                                                                              \
    bool Class::IsAKindOf(const char* className) const {                                           \
        return className && MetaObject()->IsAKindOf(className);                                    \
    }                                                                                              \
    KORBaseUnknown* Class::CreateByName() {                                                        \
        try {                                                                                      \
            return new Class();                                                                    \
        } catch (...) {                                                                            \
            return nullptr;                                                                        \
        }                                                                                          \
    }

// The lambda makes two registry calls in turn, each taking and freeing the lock, and the static
// around it runs them once. FindInterface() can find the id only after MetaObject() has been
// called; the binding macros make that call at load. The parent is KORBaseUnknown whatever Itf
// derives from in C++, so the meta-class chain does not show inheritance between interfaces.
#define KOR_IMPLEMENT_INTERFACE(Itf, Id, Framework)                                                \
    const char* Itf::ClassId() {                                                                   \
        return Id;                                                                                 \
    }                                                                                              \
    const KORMetaClass* Itf::MetaObject() {                                                        \
        static const KORMetaClass* meta = [] {                                                     \
            const KORMetaClass* m = KORComponentRuntime::GetMetaClass(                             \
                #Itf, KORBaseUnknown::MetaObject(), "KORNull", Framework, KORMetaKind::Interface); \
            KORComponentRuntime::RegisterInterface(Id, KORMetaKind::Interface, m);                 \
            return m;                                                                              \
        }();                                                                                       \
        return meta;                                                                               \
    }

// The exported binding function CreateBOA<Interface><Class>.
#define KOR_BINDING_FUNCTION(Class, Interface)                                                     \
    extern "C" __attribute__((visibility("default")))                                              \
    KORBaseUnknown* CreateBOA##Interface##Class(KORBaseUnknown* object, KORBaseUnknown* outer) {   \
        return KORComponentRuntime::ToCreateBOA<Interface>(object, outer, &Class::CreateByName);   \
    }

// For Foo and IBar this gives the exported function CreateBOAIBarFoo and the constant
// kRegisteredFoo, whose initialiser does the registering. Both arguments are pasted into
// identifiers, so they must be plain names without a namespace prefix. A class can appear in just
// one of the registration macros per source file, as a second would define the same constant
// again.
#define KOR_REGISTER_COMPONENT(Class, Interface)                                                   \
    KOR_BINDING_FUNCTION(Class, Interface)                                                         \
    namespace {                                                                                    \
    const bool kRegistered##Class = [] {                                                           \
        KORComponentRuntime::AddInterfaceBinding(Class::MetaObject(), Interface::MetaObject(),     \
                                                 &CreateBOA##Interface##Class);                    \
        KORComponentRuntime::RegisterFunctionCreation(#Class, &Class::CreateByName);               \
        return true;                                                                               \
    }();                                                                                           \
    }

// Enters no creation function, so CreateInstance() falls back to calling the binding with two
// nulls. ToCreateBOA() then builds the object with Class::CreateByName() and checks by
// dynamic_cast that it carries the interface. The class is still listed by GetCreatableClasses(),
// because AddInterfaceBinding() notes its name.
#define KOR_REGISTER_BINDING(Class, Interface)                                                     \
    KOR_BINDING_FUNCTION(Class, Interface)                                                         \
    namespace {                                                                                    \
    const bool kRegistered##Class = [] {                                                           \
        KORComponentRuntime::AddInterfaceBinding(Class::MetaObject(), Interface::MetaObject(),     \
                                                 &CreateBOA##Interface##Class);                    \
        return true;                                                                               \
    }();                                                                                           \
    }

// The bare Class::MetaObject() call is there for its side effect: RegisterFunctionCreation()
// receives only the name, so without the call FindMetaClass() would give null until something else
// asked for the meta-class. This macro adds no binding, so it contributes nothing to
// GetBoundInterfaces().
#define KOR_REGISTER_CREATION(Class)                                                               \
    namespace {                                                                                    \
    const bool kRegistered##Class = [] {                                                           \
        Class::MetaObject();                                                                       \
        KORComponentRuntime::RegisterFunctionCreation(#Class, &Class::CreateByName);               \
        return true;                                                                               \
    }();                                                                                           \
    }
