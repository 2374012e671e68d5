// The exported ticket lists: 1-based positions on the value list, 0-based index access on the
// list, counted handles (a list holds one reference per element), stack operations, sorting
// and the iterators.
#include "compat/TAVXIPLMCSATicket_varList.h"
#include "fcs/TAVPLMCSATicketFactory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each call makes a new object, so two tickets with the same location are still different handles.
// If creation fails the failure is recorded and an empty handle returned, since a function with a
// result cannot use ASSERT; SetUp checks for that.
TAVXIPLMCSATicket_var Ticket(const std::string& location, const std::string& url = "u") {
    TAVXIPLMCSATicket_var ticket;
    EXPECT_EQ(TAVPLMCSATicketFactory::CreateTicketObject("TAVXPLMCSATicket", ticket), S_OK);
    if (ticket) {
        ticket->SetLocationName(location);
        ticket->SetLocationURL(url);
    }
    return ticket;
}

// The location names of the list's elements in index order, "-" for an empty handle.
std::string Names(const TAVXIPLMCSATicket_varList& list) {
    std::string out;
    for (std::size_t i = 0; i < list.Size(); ++i) {
        const TAVXIPLMCSATicket_var ticket = list[i];
        out += (out.empty() ? "" : " ") + (ticket ? ticket->GetLocationName().str() : "-");
    }
    return out;
}

// The fixture's own handles hold references too, which is why the tests compare reference counts
// with a starting value and not with fixed numbers.
class TicketListTest : public ::testing::Test {
protected:
    void SetUp() override {
        a = Ticket("A");
        b = Ticket("B");
        c = Ticket("C");
        ASSERT_TRUE(a && b && c);
    }
    TAVXIPLMCSATicket_var a, b, c;
};

// Valid positions run from 1 to the size, and InsertAt also takes size + 1 to append. Reading
// outside the range gives an empty handle, Locate gives 0 for not found, and changes at a bad
// position are refused with E_INVALIDARG.
TEST_F(TicketListTest, ValueListPositionsAreOneBased) {
    KORListValTAVXIPLMCSATicket_var list;
    list.Append(a);
    list.Append(b);
    EXPECT_EQ(list.InsertAt(1, c), S_OK); // C A B
    ASSERT_EQ(list.Size(), 3u);
    EXPECT_EQ(list[1], c);
    EXPECT_EQ(list[2], a);
    EXPECT_EQ(list[3], b);
    EXPECT_FALSE(list[0]);
    EXPECT_FALSE(list[4]);
    EXPECT_EQ(list.Locate(c), 1u);
    EXPECT_EQ(list.Locate(b), 3u);
    EXPECT_EQ(list.Locate(a, 3), 0u); // only at or after the start
    EXPECT_EQ(list.Locate(a, 0), 0u);
    EXPECT_EQ(list.Locate(a, 4), 0u);
    EXPECT_EQ(list.InsertAt(0, a), E_INVALIDARG);
    // With three elements, 4 is the last position that can be inserted at, so 5 is refused.
    EXPECT_EQ(list.InsertAt(5, a), E_INVALIDARG);
    EXPECT_EQ(list.InsertAt(4, a), S_OK); // at the end: C A B A
    EXPECT_EQ(list.Locate(a, 3), 4u);
    EXPECT_EQ(list.RemovePosition(1), S_OK); // A B A
    EXPECT_EQ(list[1], a);
    EXPECT_EQ(list.RemovePosition(0), E_INVALIDARG);
    EXPECT_EQ(list.RemovePosition(4), E_INVALIDARG);
    EXPECT_EQ(list.Size(), 3u);
}

// The count follows the elements: three additions give +3, the copied list +6, one removal +5,
// emptying the copy +2, and the pop +1.
TEST_F(TicketListTest, EveryElementHoldsOneReferenceUntilItIsRemoved) {
    const long before = a->ReferenceCount();
    {
        TAVXIPLMCSATicket_varList list;
        list.Append(a);
        list.Push(a);
        list.Prepend(a);
        EXPECT_EQ(a->ReferenceCount(), before + 3);
        TAVXIPLMCSATicket_varList copy(list);
        EXPECT_EQ(a->ReferenceCount(), before + 6);
        EXPECT_EQ(copy, list);
        EXPECT_EQ(list.RemovePosition(2), S_OK);
        EXPECT_EQ(a->ReferenceCount(), before + 5);
        EXPECT_NE(copy, list);
        copy.RemoveAll();
        EXPECT_EQ(copy.Size(), 0u);
        EXPECT_EQ(a->ReferenceCount(), before + 2);
        // The handle Pop returns is a temporary that is gone at the end of this statement, so it
        // no longer counts on the next line.
        EXPECT_TRUE(list.Pop());
        EXPECT_EQ(a->ReferenceCount(), before + 1);
    }
    EXPECT_EQ(a->ReferenceCount(), before); // the destructor released the last one
}

// One element has two numbers here: a is list[0] but Locate gives 1, and that is the number
// RemovePosition takes.
TEST_F(TicketListTest, ListIndexIsZeroBasedWhileLocateAndRemoveStayOneBased) {
    TAVXIPLMCSATicket_varList list;
    list.Append(a);
    list.Append(b);
    list.Append(c);
    EXPECT_EQ(list[0], a);
    EXPECT_EQ(list[2], c);
    EXPECT_FALSE(list[3]);
    EXPECT_EQ(list.Locate(a), 1u);
    EXPECT_EQ(list.Locate(c), 3u);
    EXPECT_EQ(list.Locate(Ticket("A")), 0u); // an equal location is not the same handle
    EXPECT_EQ(list.RemovePosition(1), S_OK);
    EXPECT_EQ(Names(list), "B C");
}

// On an empty list Pop and Peek give an empty handle. Peek leaves the element in place, while Pop
// takes it off.
TEST_F(TicketListTest, StackOperationsActOnTheLastElement) {
    TAVXIPLMCSATicket_varList list;
    EXPECT_FALSE(list.Pop());
    EXPECT_FALSE(list.Peek());
    list.Push(a);
    list.Push(b);
    list.Prepend(c);
    EXPECT_EQ(Names(list), "C A B");
    EXPECT_EQ(list.Peek(), b);
    EXPECT_EQ(list.Size(), 3u);
    EXPECT_EQ(list.Pop(), b);
    EXPECT_EQ(list.Pop(), a);
    EXPECT_EQ(Names(list), "C");
}

TEST_F(TicketListTest, AppendListAppendsCopiesInOrderAlsoOfItself) {
    TAVXIPLMCSATicket_varList list;
    list.Append(a);
    list.Append(b);
    TAVXIPLMCSATicket_varList other;
    other.Append(c);
    list.AppendList(other);
    EXPECT_EQ(Names(list), "A B C");
    EXPECT_EQ(Names(other), "C");
    // Only the elements present at the start may be appended. A loop that ran to the current end
    // would chase the growing list and never finish.
    list.AppendList(list);
    EXPECT_EQ(Names(list), "A B C A B C");
}

// The input is C, B, A, B with the URL "a-first", C. The URL decides only between the two Bs; the
// two Cs are equal in both keys, so they show whether the sort is stable.
TEST_F(TicketListTest, SortOrdersByLocationNameThenUrlAndKeepsEqualOnesInOrder) {
    const TAVXIPLMCSATicket_var b2 = Ticket("B", "a-first");
    const TAVXIPLMCSATicket_var c2 = Ticket("C");
    TAVXIPLMCSATicket_varList list;
    for (const auto& t : {c, b, a, b2, c2}) {
        list.Append(t);
    }
    list.Sort();
    EXPECT_EQ(Names(list), "A B B C C");
    EXPECT_EQ(list[1], b2); // "a-first" < "u"
    EXPECT_EQ(list[2], b);
    EXPECT_EQ(list[3], c); // equal keys keep their order
    EXPECT_EQ(list[4], c2);

    // An empty handle sorts before a ticket, and two empty handles are equal, so a list with empty
    // elements still has a defined order.
    EXPECT_GT(TAVXIPLMCSATicket_varSortCompare(a, TAVXIPLMCSATicket_var()), 0);
    EXPECT_LT(TAVXIPLMCSATicket_varSortCompare(TAVXIPLMCSATicket_var(), a), 0);
    EXPECT_EQ(TAVXIPLMCSATicket_varSortCompare(TAVXIPLMCSATicket_var(), {}), 0);
}

TEST_F(TicketListTest, IteratorsWalkEveryElementAndAnyPastTheEndIsTheEnd) {
    TAVXIPLMCSATicket_varList list;
    list.Append(a);
    list.Append(b);
    std::vector<TAVXIPLMCSATicket_var> seen;
    for (const TAVXIPLMCSATicket_var& t : list) {
        seen.push_back(t);
    }
    EXPECT_EQ(seen, (std::vector<TAVXIPLMCSATicket_var>{a, b}));

    auto it = list.begin();
    EXPECT_FALSE(it == list.end());
    ++it;
    ++it;
    EXPECT_TRUE(it == list.end());
    ++it; // past the end: still the end
    EXPECT_TRUE(it == list.end());
    // An iterator made at position 7 of a list of two equals the end, so equality cannot rest on
    // the bare position alone.
    EXPECT_TRUE(TAVXIPLMCSATicket_varListIterator(&list, 7) == list.end());

    const TAVXIPLMCSATicket_varList& view = list;
    std::size_t count = 0;
    // The const reference selects the const begin and end, so this loop covers the read-only
    // iterators.
    for (auto cit = view.begin(); !(cit == view.end()); ++cit) {
        EXPECT_EQ(*cit, list[count]);
        ++count;
    }
    EXPECT_EQ(count, 2u);

    TAVXIPLMCSATicket_varList other;
    // Equality also takes in which list is walked, so two ends match only when they belong to the
    // same list.
    EXPECT_FALSE(list.end() == other.end()); // iterators of different lists
    EXPECT_TRUE(other.begin() == other.end());
}

} // namespace
