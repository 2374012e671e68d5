/*
 * Exercises the component runtime, the KORVar handle and two containers with small classes that
 * exist only here. The macros at file scope describe and register those classes, and the tests
 * then reach them by name string, by interface id or through the generated binding function.
 * Widgets count themselves in one shared counter, which the tests compare with fixed numbers to
 * see whether handles released their objects. A widget leaked by one test therefore also upsets
 * the later tests that read the counter.
 */
#include "core/KORComponent.h"
#include "core/KORDictionary.h"
#include "core/KORStringList.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Raised in the PLMCSATestWidget constructor and lowered in its destructor, so a PLMCSATestGadget
// counts as well through its base class.
std::atomic<int> g_widgetsAlive{0};

} // namespace

// Test components: an interface, a class that implements it and a class derived from that.
class PLMCSATestIShape : public virtual KORBaseUnknown {
    KOR_DECLARE_INTERFACE(PLMCSATestIShape)
public:
    virtual int Corners() const = 0;
};

class PLMCSATestWidget : public PLMCSATestIShape {
    KOR_DECLARE_COMPONENT(PLMCSATestWidget)
public:
    PLMCSATestWidget() { ++g_widgetsAlive; }
    ~PLMCSATestWidget() override { --g_widgetsAlive; }
    int Corners() const override { return 4; }
};

// Overrides Corners with 3 where the base answers 4, so a test can tell from the number which of
// the two classes was really built.
class PLMCSATestGadget : public PLMCSATestWidget {
    KOR_DECLARE_COMPONENT(PLMCSATestGadget)
public:
    int Corners() const override { return 3; }
};

// A plain component with a creation function and no interface.
class PLMCSATestPlain : public virtual KORBaseUnknown {
    KOR_DECLARE_COMPONENT(PLMCSATestPlain)
};

// The order of the registering lines below matters: RegistrationIsListedOnceInOrder expects
// Widget, Gadget, Plain. The id given here is also the one that FindInterface is asked for, so
// both places must change together.
KOR_IMPLEMENT_INTERFACE(PLMCSATestIShape, "{0D2B6C1A-7E55-4B8A-9C61-3F1E2A4B5C6D}", "PLMCSATests")
KOR_IMPLEMENT_COMPONENT(PLMCSATestWidget, PLMCSATestIShape, "PLMCSATests")
KOR_REGISTER_COMPONENT(PLMCSATestWidget, PLMCSATestIShape)
KOR_IMPLEMENT_COMPONENT(PLMCSATestGadget, PLMCSATestWidget, "PLMCSATests")
// Created through its binding only.
KOR_REGISTER_BINDING(PLMCSATestGadget, PLMCSATestIShape)
KOR_IMPLEMENT_COMPONENT(PLMCSATestPlain, KORBaseUnknown, "PLMCSATests")
KOR_REGISTER_CREATION(PLMCSATestPlain)

namespace {

// The two rows take different routes to an object: the widget has a creation function, the gadget
// has only its binding. Both must end in the same state.
TEST(KORComponentRuntime, CreatesByClassNameThroughCreationFunctionOrBinding) {
    const struct {
        const char* className;
        int corners;
        bool byCreationFunction;
    } cases[] = {{"PLMCSATestWidget", 4, true}, {"PLMCSATestGadget", 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        EXPECT_EQ(KORComponentRuntime::HasCreationFunction(c.className), c.byCreationFunction);
        KORVar<PLMCSATestIShape> shape;
        ASSERT_EQ(KORComponentRuntime::CreateInstance(c.className, shape), S_OK);
        ASSERT_TRUE(shape);
        EXPECT_EQ(shape->Corners(), c.corners);
        // The handle is the sole owner of a new object. A creation route that kept a reference of
        // its own would show 2 here, and the object would outlive the handle.
        EXPECT_EQ(shape->ReferenceCount(), 1);
        EXPECT_STREQ(shape->IsA(), c.className);
        EXPECT_EQ(shape->GetMetaObject(), KORComponentRuntime::FindMetaClass(c.className));
    }
    EXPECT_EQ(g_widgetsAlive, 0) << "handles going out of scope release their objects";
}

TEST(KORComponentRuntime, MetaClassesAnswerIsAAndIsAKindOf) {
    // The handle is typed as the base class, so the answers below must come from the class of the
    // object and not from the type of the handle.
    KORBaseUnknown_var object;
    ASSERT_EQ(KORComponentRuntime::CreateInstance("PLMCSATestGadget", object), S_OK);
    EXPECT_STREQ(object->IsA(), "PLMCSATestGadget");
    for (const char* kind :
         {"PLMCSATestGadget", "PLMCSATestWidget", "PLMCSATestIShape", "KORBaseUnknown"}) {
        EXPECT_TRUE(object->IsAKindOf(kind)) << kind;
    }
    // An unrelated class, an empty name, the right name in the wrong case, and the text that the
    // meta class gives as its extended name: none of them counts as a kind.
    for (const char* other : {"PLMCSATestPlain", "", "plmcsatestgadget", "KORNull"}) {
        EXPECT_FALSE(object->IsAKindOf(other)) << other;
    }
    EXPECT_FALSE(object->IsAKindOf(nullptr));

    const KORMetaClass* meta = object->GetMetaObject();
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->GetFramework(), "PLMCSATests");
    EXPECT_EQ(meta->GetExtendedName(), "KORNull");
    ASSERT_NE(meta->GetParent(), nullptr);
    // Compared by address: the parent link must lead to the very meta object that PLMCSATestWidget
    // hands out, not to an equal copy.
    EXPECT_EQ(meta->GetParent(), PLMCSATestWidget::MetaObject());
    EXPECT_EQ(KORComponentRuntime::FindInterface("{0D2B6C1A-7E55-4B8A-9C61-3F1E2A4B5C6D}"),
              PLMCSATestIShape::MetaObject());
    EXPECT_EQ(PLMCSATestIShape::MetaObject()->GetKind(), KORMetaKind::Interface);
    EXPECT_EQ(KORComponentRuntime::GetBoundInterfaces("PLMCSATestGadget"),
              std::vector<KORUnicodeString>{"PLMCSATestIShape"});
    // PLMCSATestPlain was registered for creation without a binding, so it is known to the runtime
    // and still has no interface to list.
    EXPECT_TRUE(KORComponentRuntime::GetBoundInterfaces("PLMCSATestPlain").empty());
}

TEST(KORComponentRuntime, RegistrationIsListedOnceInOrder) {
    const auto classes = KORComponentRuntime::GetCreatableClasses();
    std::vector<KORUnicodeString> ours;
    // Keeps just the classes of this test, since anything else registered in the same program
    // would appear in the list too.
    for (const auto& name : classes) {
        if (name.StartsWith("PLMCSATest")) {
            ours.push_back(name);
        }
    }
    // The widget has both a creation function and a binding, yet its name may appear only once.
    EXPECT_EQ(ours, (std::vector<KORUnicodeString>{"PLMCSATestWidget", "PLMCSATestGadget",
                                                   "PLMCSATestPlain"}));
    // Entering the same binding again changes nothing.
    EXPECT_EQ(KORComponentRuntime::AddInterfaceBinding(PLMCSATestWidget::MetaObject(),
                                                       PLMCSATestIShape::MetaObject(),
                                                       &CreateBOAPLMCSATestIShapePLMCSATestWidget),
              S_FALSE);
    EXPECT_EQ(KORComponentRuntime::GetCreatableClasses().size(), classes.size());
    // An empty name and a null function are each refused with E_INVALIDARG.
    EXPECT_EQ(KORComponentRuntime::RegisterFunctionCreation("", &PLMCSATestPlain::CreateByName),
              E_INVALIDARG);
    EXPECT_EQ(KORComponentRuntime::RegisterFunctionCreation("X", nullptr), E_INVALIDARG);
}

TEST(KORComponentRuntime, UnknownOrUnsuitableClassGivesNullHandleAndFailure) {
    const struct {
        const char* className;
        HRESULT expected;
    } cases[] = {
        {"PLMCSATestNoSuchClass", REGDB_E_CLASSNOTREG},
        {"plmcsatestwidget", REGDB_E_CLASSNOTREG}, // names are exact
        {"PLMCSATestIShape", REGDB_E_CLASSNOTREG}, // an interface is not creatable
        {"", E_INVALIDARG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        // The handle starts out holding an object, so the check for an empty handle below shows
        // that a failed call clears it. With an empty handle at the start that check would prove
        // nothing.
        KORBaseUnknown_var object(new PLMCSATestPlain());
        const HRESULT hr = KORComponentRuntime::CreateInstance(c.className, object);
        EXPECT_EQ(hr, c.expected);
        // Failure codes are negative as HRESULT, whereas S_FALSE is 1, so this also guards the
        // expected values in the table.
        EXPECT_LT(hr, 0);
        EXPECT_FALSE(object) << "a failed creation leaves no object behind";
    }
    // A class that lacks the asked interface.
    KORVar<PLMCSATestIShape> shape(new PLMCSATestWidget());
    // The class exists and can be created, so the answer is E_NOINTERFACE and not
    // REGDB_E_CLASSNOTREG. The widget held before the call must be released as well, which the
    // counter shows while the handle is still in scope.
    EXPECT_EQ(KORComponentRuntime::CreateInstance("PLMCSATestPlain", shape), E_NOINTERFACE);
    EXPECT_FALSE(shape);
    EXPECT_EQ(g_widgetsAlive, 0);
}

TEST(KORComponentRuntime, BindingFunctionCreatesOrChecksAnObject) {
    KORBaseUnknown_var created(CreateBOAPLMCSATestIShapePLMCSATestWidget(nullptr, nullptr));
    ASSERT_TRUE(created);
    EXPECT_STREQ(created->IsA(), "PLMCSATestWidget");
    // Given an object, the function hands it back when it carries the interface.
    EXPECT_EQ(CreateBOAPLMCSATestIShapePLMCSATestWidget(created.get(), nullptr), created.get());
    KORBaseUnknown_var plain(new PLMCSATestPlain());
    // An object without the interface gives null; the function must not fall back to creating a
    // new widget in its place.
    EXPECT_EQ(CreateBOAPLMCSATestIShapePLMCSATestWidget(plain.get(), nullptr), nullptr);
}

// Follows one widget through several handles, with the count after each step: 1, 2 after the copy,
// 2 after the move, 3 with the interface handle, 2 after Reset and 3 after the cast back.
TEST(KORVar, CountsReferencesAndReleasesOnce) {
    {
        KORVar<PLMCSATestWidget> first(new PLMCSATestWidget());
        EXPECT_EQ(first->ReferenceCount(), 1);
        KORVar<PLMCSATestWidget> copy = first;
        EXPECT_EQ(first->ReferenceCount(), 2);
        KORVar<PLMCSATestWidget> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(first->ReferenceCount(), 2);
        KORVar<PLMCSATestIShape> asShape = first; // implicit up-cast takes a reference
        EXPECT_EQ(first->ReferenceCount(), 3);
        // The alias names the same handle, which makes the next assignment a self-assignment.
        // Releasing the old reference without taking a new one would drop the count to 2.
        const KORVar<PLMCSATestWidget>& alias = moved;
        moved = alias; // self-assignment keeps the count
        EXPECT_EQ(first->ReferenceCount(), 3);
        moved.Reset();
        EXPECT_EQ(first->ReferenceCount(), 2);
        KORVar<PLMCSATestWidget> back = KORVar<PLMCSATestWidget>::Cast(asShape);
        EXPECT_EQ(back, first);
        EXPECT_EQ(first->ReferenceCount(), 3);
        // A cast to a class the object does not have gives an empty handle, and so does a cast of
        // an empty handle.
        EXPECT_FALSE(KORVar<PLMCSATestPlain>::Cast(asShape));
        EXPECT_FALSE(KORVar<PLMCSATestWidget>::Cast(KORVar<PLMCSATestIShape>()));
        EXPECT_EQ(g_widgetsAlive, 1);
    }
    EXPECT_EQ(g_widgetsAlive, 0);
}

TEST(KORDictionary, InsertReplacesMissingIsEmptyOrderIsInsertion) {
    KORStringDictionary dictionary;
    dictionary.Insert("b", "1");
    dictionary.Insert("a", "2");
    dictionary.Insert("c", "3");
    dictionary.Insert("b", "4"); // replaces in place
    EXPECT_EQ(dictionary.Size(), 3u);
    EXPECT_EQ(dictionary.Find("b"), "4");
    // Find answers a missing key with an empty value, which looks the same as a stored empty text.
    // Lookup tells them apart, because it gives null for a missing key.
    EXPECT_EQ(dictionary.Find("B"), "") << "keys are exact";
    EXPECT_EQ(dictionary.Lookup("zz"), nullptr);

    // Erases the first entry, so that a, c and d each move down one place. The second call finds
    // nothing and says so.
    EXPECT_TRUE(dictionary.Erase("b"));
    EXPECT_FALSE(dictionary.Erase("b"));
    dictionary.Insert("d", "5");
    std::vector<std::string> order;
    for (const auto& [key, value] : dictionary) {
        order.push_back(key.str() + "=" + value.str());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a=2", "c=3", "d=5"}));
    // Lookups after an erase still find the entries that moved.
    EXPECT_EQ(dictionary.Find("a"), "2");
    EXPECT_EQ(dictionary.Find("c"), "3");
    EXPECT_EQ(dictionary.Find("d"), "5");

    KORDictionary<KORVar<PLMCSATestWidget>> handles;
    handles.Insert("w", KORVar<PLMCSATestWidget>(new PLMCSATestWidget()));
    // For handles the empty value is an empty handle, and asking for a missing key must not add an
    // entry.
    EXPECT_FALSE(handles.Find("missing"));
    handles.Insert("w", KORVar<PLMCSATestWidget>(new PLMCSATestWidget()));
    EXPECT_EQ(g_widgetsAlive, 1) << "a replaced handle is released";
    handles.Clear();
    EXPECT_EQ(g_widgetsAlive, 0);
}

TEST(KORStringList, OutOfRangeReadsAreEmpty) {
    KORStringList list{"a", "b"};
    list.Append("c");
    EXPECT_EQ(list.Size(), 3u);
    EXPECT_EQ(list.Get(2), "c");
    EXPECT_EQ(list.Get(3), "");
    EXPECT_TRUE(list.Contains("b"));
    EXPECT_FALSE(list.Contains("B"));
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Get(0), "");
}

} // namespace
