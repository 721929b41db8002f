// The modern forms: std::string_view and std::string arguments, the overloads every integer
// literal picks, ranges over children and attributes, node kinds and string defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "quillon.h"

using namespace quillon;
using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

// Exercises the string-taking, typed and range forms of the XML API by making a call and then
// reading the tree back through C-string accessors, pointer comparisons or Compact. Compact sends
// a node through Accept into a printer in compact mode and copies the output into a std::string,
// because the printer's buffer ends with the function. Each test builds its own XMLDocument, so
// none depends on another. Inside a test the steps often share one element, and later checks rely
// on the edits made before them. Table-driven tests stream the row's label, name or value into the
// failure message to show which row failed.
std::string Compact(const XMLNode& node) {
    XMLPrinter printer(nullptr, true);
    node.Accept(&printer);
    return printer.OutputText();
}

// Each call names its argument types on purpose: the overload it picks is what is tested.
TEST(Overloads, SetAttributePicksTheOverloadOfEachArgument) {
    XMLDocument doc;
    XMLElement* e = doc.NewElement("e");
    const std::string name = "n";
    // The lambdas capture nothing, so they convert to plain function pointers. That is why the
    // std::string name comes in as a parameter, which the rows starting with "literal" or "view"
    // ignore. The 5ULL row passes the largest 64-bit unsigned value, which would print as -1 if it
    // went through a signed overload.
    const struct {
        const char* what;
        void (*set)(XMLElement*, const std::string&);
        const char* expected;
    } cases[] = {
        {"literal, literal", [](XMLElement* x, const std::string&) { x->SetAttribute("n", "x"); },
         "x"},
        {"literal, string",
         [](XMLElement* x, const std::string&) { x->SetAttribute("n", std::string("x")); }, "x"},
        {"literal, 5LL", [](XMLElement* x, const std::string&) { x->SetAttribute("n", 5LL); }, "5"},
        {"literal, -5L", [](XMLElement* x, const std::string&) { x->SetAttribute("n", -5L); },
         "-5"},
        {"literal, 5ULL",
         [](XMLElement* x, const std::string&) { x->SetAttribute("n", 18446744073709551615ULL); },
         "18446744073709551615"},
        {"literal, 5UL", [](XMLElement* x, const std::string&) { x->SetAttribute("n", 5UL); }, "5"},
        {"literal, 5", [](XMLElement* x, const std::string&) { x->SetAttribute("n", 5); }, "5"},
        {"literal, 5u", [](XMLElement* x, const std::string&) { x->SetAttribute("n", 5u); }, "5"},
        {"literal, true", [](XMLElement* x, const std::string&) { x->SetAttribute("n", true); },
         "true"},
        {"literal, 0.5", [](XMLElement* x, const std::string&) { x->SetAttribute("n", 0.5); },
         "0.5"},
        {"literal, 0.5f", [](XMLElement* x, const std::string&) { x->SetAttribute("n", 0.5f); },
         "0.5"},
        {"string, literal", [](XMLElement* x, const std::string& n) { x->SetAttribute(n, "x"); },
         "x"},
        {"string, string", [](XMLElement* x, const std::string& n) { x->SetAttribute(n, "x"s); },
         "x"},
        {"string, view", [](XMLElement* x, const std::string& n) { x->SetAttribute(n, "xyz"sv); },
         "xyz"},
        {"string, 5LL", [](XMLElement* x, const std::string& n) { x->SetAttribute(n, 5LL); }, "5"},
        {"string, 5", [](XMLElement* x, const std::string& n) { x->SetAttribute(n, 5); }, "5"},
        {"string, false", [](XMLElement* x, const std::string& n) { x->SetAttribute(n, false); },
         "false"},
        {"string, 0.25", [](XMLElement* x, const std::string& n) { x->SetAttribute(n, 0.25); },
         "0.25"},
        {"view, int64",
         [](XMLElement* x, const std::string&) { x->SetAttribute("n"sv, int64_t{-7}); }, "-7"},
        {"view, unsigned",
         [](XMLElement* x, const std::string&) { x->SetAttribute("nope"sv.substr(0, 1), 7u); },
         "7"},
    };
    for (const auto& c : cases) {
        // Every row writes to the same element, so each call replaces the value left by the row
        // before it.
        c.set(e, name);
        EXPECT_STREQ(e->Attribute("n"), c.expected) << c.what;
        // All rows must land on one attribute, whatever type carries the name. The last row passes
        // the first byte of "nope": code that read on to the NUL would create an attribute "nope",
        // and it would show up here as a second one.
        EXPECT_EQ(e->AttributeList()->NextAttribute(), nullptr) << c.what << ": a second one";
    }
}

// One element takes all the calls in turn, so each SetText must replace the earlier text rather
// than add to it. LL and L literals are both used because long and long long are distinct types
// even where they have the same size.
TEST(Overloads, SetTextAndAttributeValuesTakeEveryForm) {
    XMLDocument doc;
    XMLElement* e = doc.NewElement("e");
    e->SetText("t"s);
    EXPECT_STREQ(e->GetText(), "t");
    e->SetText(5LL);
    EXPECT_STREQ(e->GetText(), "5");
    e->SetText(-5L);
    EXPECT_STREQ(e->GetText(), "-5");
    e->SetText(5ULL);
    EXPECT_STREQ(e->GetText(), "5");
    // The view is the single byte "b" with "c" right behind it in memory, so the setter has to
    // stop at the view's length and not at a NUL.
    e->SetText("abc"sv.substr(1, 1));
    EXPECT_STREQ(e->GetText(), "b");
    // The element has no attributes yet, so this call creates "a". The pointer stays in use
    // through the value changes and the rename below.
    XMLAttribute* a = e->FindOrCreateAttribute("a"s);
    a->SetAttribute(5LL);
    EXPECT_STREQ(a->Value(), "5");
    a->SetAttribute(7UL);
    EXPECT_STREQ(a->Value(), "7");
    a->SetAttribute("value"s);
    // This view points into the attribute's own stored value, so the next call gets input that
    // overlaps the string it replaces. The new bytes must be taken before the old ones are
    // dropped: "value" from offset 2 gives "lue". The view is not used after that call.
    const std::string_view own = a->Value();
    a->SetAttribute(own.substr(2));  // a tail of its own value
    EXPECT_STREQ(a->Value(), "lue");
    a->SetName("renamed"sv.substr(0, 3));
    EXPECT_STREQ(a->Name(), "ren");
    e->SetName("element"s);
    EXPECT_STREQ(e->Name(), "element");
    e->SetValue("node"sv);
    EXPECT_STREQ(e->Value(), "node");
}

// Both 64-bit integer types read back, whichever of them int64_t is.
TEST(Overloads, QueriesFillEither64BitType) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<e s='-9223372036854775808' u='18446744073709551615' x='no'>-42</e>"),
              XML_SUCCESS);
    const XMLElement* e = doc.RootElement();
    // int64_t is only one of long and long long, and pointers to the two do not convert to each
    // other. Variables of both types are therefore needed to reach both overloads.
    long long s = 0;
    unsigned long long u = 0;
    long ls = 0;
    unsigned long lu = 0;
    EXPECT_EQ(e->QueryInt64Attribute("s", &s), XML_SUCCESS);
    // The minimum is written as a subtraction because 9223372036854775808 on its own does not fit
    // in a long long.
    EXPECT_EQ(s, -9223372036854775807LL - 1);
    EXPECT_EQ(e->QueryUnsigned64Attribute("u"s, &u), XML_SUCCESS);
    EXPECT_EQ(u, 18446744073709551615ULL);
    EXPECT_EQ(e->QueryInt64Text(&s), XML_SUCCESS);
    EXPECT_EQ(s, -42);
    // Where long has 32 bits these values cannot fit, so the checks are skipped at run time. It is
    // a plain if, so the calls taking long pointers must still compile on such platforms.
    if (sizeof(long) == 8) {
        EXPECT_EQ(e->QueryInt64Attribute("s"s, &ls), XML_SUCCESS);
        EXPECT_EQ(ls, -9223372036854775807L - 1);
        EXPECT_EQ(e->QueryUnsigned64Attribute("u", &lu), XML_SUCCESS);
        EXPECT_EQ(lu, 18446744073709551615UL);
    }
    // A marker value: the two failing queries below must leave it alone, which the last line of
    // the test confirms. The queries in between write to u, not s.
    s = 7;
    EXPECT_EQ(e->QueryInt64Attribute("x", &s), XML_WRONG_ATTRIBUTE_TYPE);
    EXPECT_EQ(e->QueryInt64Attribute("none", &s), XML_NO_ATTRIBUTE);
    EXPECT_EQ(e->FindAttribute("x")->QueryUnsigned64Value(&u), XML_WRONG_ATTRIBUTE_TYPE);
    EXPECT_EQ(e->QueryUnsigned64Text(&u), XML_SUCCESS);  // negatives wrap, as for uint64_t
    EXPECT_EQ(s, 7);
}

// A view is its bytes: no NUL needed after them, and a NUL inside ends a stored text and
// matches no name.
TEST(StringViews, LookupsCompareExactlyTheViewsBytes) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r><item a='1' ab='2'/><x/><item a='3'/><items/></r>"), XML_SUCCESS);
    XMLElement* r = doc.RootElement();
    // Holds several names back to back, so that views into it are followed by more letters instead
    // of a NUL: offset 0 gives "item" or "items" by length, and offset 5 gives "a" or "ab".
    const std::string buffer = "itemsab";
    const std::string_view item(buffer.data(), 4);  // "item", not terminated
    // The length is passed explicitly because building the view from the literal alone would stop
    // at the NUL. A comparison that stopped there too would wrongly match "item".
    const std::string_view withNul("item\0s", 6);

    EXPECT_EQ(r->FirstChildElement(item), r->FirstChildElement("item"));
    // The last child is <items/>, so a comparison of only the first four bytes would return it
    // instead of the third child.
    EXPECT_EQ(r->LastChildElement(item), r->LastChildElement("item"));
    EXPECT_STREQ(r->LastChildElement(std::string_view(buffer.data(), 5))->Name(), "items");
    EXPECT_EQ(r->FirstChildElement(item)->NextSiblingElement(item), r->LastChildElement(item));
    EXPECT_EQ(r->LastChildElement(item)->PreviousSiblingElement(item), r->FirstChildElement(item));
    EXPECT_EQ(r->FirstChildElement(withNul), nullptr);
    // An empty view that points at something is a name, and no element has it. The
    // default-constructed view two lines down has a null pointer and means no filter.
    EXPECT_EQ(r->FirstChildElement(""sv), nullptr);
    EXPECT_EQ(r->FirstChildElement("ite"sv), nullptr);
    EXPECT_STREQ(r->FirstChildElement(std::string_view())->Name(), "item");  // every element
    EXPECT_NE(r->FirstChildElement(item)->ToElementWithName(item), nullptr);
    EXPECT_EQ(r->FirstChildElement(item)->ToElementWithName("x"s), nullptr);

    const XMLElement* first = r->FirstChildElement(item);
    const std::string_view a(buffer.data() + 5, 1);  // "a" inside "ab"
    EXPECT_STREQ(first->FindAttribute(a)->Name(), "a");
    EXPECT_STREQ(first->FindAttribute(std::string_view(buffer.data() + 5, 2))->Name(), "ab");
    EXPECT_EQ(first->FindAttribute(std::string_view("a\0b", 3)), nullptr);
    EXPECT_STREQ(first->Attribute(a), "1");
    // With a second argument the value acts as a filter: the attribute's value comes back only if
    // it equals that argument, otherwise null.
    EXPECT_STREQ(first->Attribute(a, "1"), "1");
    EXPECT_EQ(first->Attribute(a, "2"), nullptr);
    EXPECT_STREQ(first->Attribute("a", "1"s), "1");
    EXPECT_STREQ(first->Attribute("ab"s, "2"sv), "2");
    // The filter is "2" with an "x" behind it in memory, so it matches only if the length is
    // respected. Comparing pointers shows that the element's stored value is returned, not the
    // argument.
    EXPECT_EQ(first->Attribute("ab"s, "2x"sv.substr(0, 1)), first->Attribute("ab"));
    EXPECT_EQ(first->Attribute("ab"s, "2x"s), nullptr);
    EXPECT_EQ(first->Attribute("zz"s, "2"s), nullptr);
    EXPECT_EQ(first->IntAttribute("ab"s, 0), 2);
    EXPECT_EQ(first->IntAttribute("zz"s, 9), 9);
    double d = 0;
    EXPECT_EQ(first->QueryDoubleAttribute("ab"s, &d), XML_SUCCESS);
    EXPECT_EQ(d, 2.0);
    EXPECT_EQ(first->QueryDoubleAttribute("zz"s, &d), XML_NO_ATTRIBUTE);
    EXPECT_TRUE(first->BoolAttribute("a"s, false));

    XMLElement* edit = r->FirstChildElement(item);
    // An existing name gives back the same attribute instead of a duplicate. The variables edit
    // and first refer to the same element.
    EXPECT_EQ(edit->FindOrCreateAttribute(a), first->FindAttribute("a"));
    edit->FindOrCreateAttribute(std::string_view("new\0x", 5));
    edit->DeleteAttribute(std::string_view(buffer.data() + 5, 2));
    edit->DeleteAttribute("missing"s);
    // From a='1' ab='2', the name "new\0x" was stored up to its NUL with an empty value, "ab" was
    // removed, and deleting "missing" changed nothing.
    EXPECT_EQ(Compact(*edit), "<item a=\"1\" new=\"\"/>");
}

TEST(StringViews, FactoriesAndShortcutsCopyTheBytes) {
    XMLDocument doc;
    std::string text = "root";
    XMLElement* r = doc.NewElement(text);
    doc.InsertEndChild(r);
    // The source string is overwritten after the element is made. The output still says root, so
    // the name was copied and not referenced.
    text = "changed";
    r->InsertNewChildElement("child"s);
    r->InsertNewText(std::string_view("text\0cut", 8));
    r->InsertNewComment("note"s);
    r->InsertNewUnknown("DOCTYPE x"s);
    r->InsertNewDeclaration("pi here"s);
    // The root is already in the document, so the declaration has to go in as first child to be
    // printed ahead of it.
    doc.InsertFirstChild(doc.NewDeclaration("xml version=\"1.0\""s));
    doc.InsertEndChild(doc.NewComment("end"s));
    r->InsertEndChild(doc.NewText("more"sv));
    r->InsertEndChild(doc.NewUnknown("u"sv));
    EXPECT_EQ(Compact(doc),
              "<?xml version=\"1.0\"?><root><child/>text<!--note--><!DOCTYPE x><?pi here?>"
              "more<!u></root><!--end-->");
}

template <class Node, class Name, class = void>
struct CanRangeOver : std::false_type {};
// Chosen only when the ChildElements call compiles for these types, as void_t then yields the void
// that the primary template has as its default. Node must be a pointer type because of the arrow.
// A plain std::string as Name stands for a temporary, a const reference for a lasting string.
template <class Node, class Name>
struct CanRangeOver<
    Node, Name, std::void_t<decltype(std::declval<Node>()->ChildElements(std::declval<Name>()))>>
    : std::true_type {};

TEST(Ranges, ChildElementsAllOrByName) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r>t<a n='1'/><!--c--><b n='2'/><a n='3'/>u</r>"), XML_SUCCESS);
    XMLElement* r = doc.RootElement();
    const XMLElement* cr = r;
    // The separate flag is needed because an empty name is a case of its own: it matches nothing,
    // while the call without arguments gives every element. Expected strings join name and n, so
    // the first row reads a1, b2, a3, with text and comment skipped.
    const struct {
        std::string_view name;
        bool all;
        std::string expected;
    } cases[] = {{{}, true, "a1b2a3"},
                 {"a", false, "a1a3"},
                 {"b", false, "b2"},
                 {"none", false, ""},
                 {"", false, ""}};
    for (const auto& c : cases) {
        std::string got, gotConst;
        for (XMLElement& e : c.all ? r->ChildElements() : r->ChildElements(c.name))
            got += std::string(e.Name()) + e.Attribute("n");
        for (const XMLElement& e : c.all ? cr->ChildElements() : cr->ChildElements(c.name))
            gotConst += std::string(e.Name()) + e.Attribute("n");
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(gotConst, c.expected) << c.name;
    }
    // Non-const ranges edit in place; the tree may change around the element in hand.
    const std::string a = "a";
    for (XMLElement& e : r->ChildElements(a)) {
        e.SetAttribute("seen", true);
        // The new child goes below the current element, not beside it, so the walk over siblings
        // never meets it.
        e.InsertNewChildElement("inner");
    }
    EXPECT_EQ(Compact(*r),
              "<r>t<a n=\"1\" seen=\"true\"><inner/></a><!--c--><b n=\"2\"/>"
              "<a n=\"3\" seen=\"true\"><inner/></a>u</r>");
    // The iterators work with the standard algorithms.
    const auto range = cr->ChildElements();
    EXPECT_EQ(std::distance(range.begin(), range.end()), 3);
    // A null C string means no filter, the same as passing no argument.
    const auto all = cr->ChildElements(nullptr);
    EXPECT_EQ(std::distance(all.begin(), all.end()), 3);
    const auto b = std::find_if(range.begin(), range.end(),
                                [](const XMLElement& e) { return e.Name() == "b"s; });
    // Dereferencing gives the element in the tree itself, not a copy, so its address can be
    // compared.
    EXPECT_EQ(&*b, r->FirstChildElement("b"));
    EXPECT_EQ(b->IntAttribute("n"), 2);
    static_assert(std::is_same<std::iterator_traits<decltype(range.begin())>::iterator_category,
                               std::forward_iterator_tag>::value,
                  "forward iterators");
    // A temporary std::string would die before the loop runs: such a name does not compile.
    static_assert(!CanRangeOver<XMLElement*, std::string>::value, "temporary names refused");
    static_assert(CanRangeOver<XMLElement*, const std::string&>::value, "lasting names taken");
    static_assert(CanRangeOver<const XMLElement*, std::string_view>::value, "views taken");
    static_assert(CanRangeOver<const XMLElement*, const char*>::value, "C strings taken");
    // A node without children, and a leaf, give empty ranges.
    int count = 0;
    for (const XMLElement& e : r->FirstChildElement("b")->ChildElements()) {
        (void)e;
        ++count;
    }
    for (const XMLNode& n : r->FirstChildNode()->ChildNodes()) {
        (void)n;
        ++count;
    }
    EXPECT_EQ(count, 0);
}

TEST(Ranges, ChildNodesAndAttributes) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<?pi?><r x='1' y='2' z='3'>t<e/><!--c--></r><!DOCTYPE d>"), XML_SUCCESS);
    std::vector<NodeType> kinds;
    // The cast picks the const overload; the loop over the root below uses the non-const one.
    for (const XMLNode& n : static_cast<const XMLDocument&>(doc).ChildNodes())
        kinds.push_back(n.Type());
    EXPECT_EQ(kinds, (std::vector<NodeType>{NODE_DECLARATION, NODE_ELEMENT, NODE_UNKNOWN}));
    std::string values;
    for (XMLNode& n : doc.RootElement()->ChildNodes())
        values += std::string(n.Value()) + ",";
    EXPECT_EQ(values, "t,e,c,");

    XMLElement* r = doc.RootElement();
    std::string pairs;
    for (const XMLAttribute& a : static_cast<const XMLElement*>(r)->Attributes())
        pairs += std::string(a.Name()) + "=" + a.Value() + " ";
    EXPECT_EQ(pairs, "x=1 y=2 z=3 ");
    // The loop variable is a reference, so the values change in the tree: 1, 2 and 3 become 10, 20
    // and 30.
    for (XMLAttribute& a : r->Attributes())
        a.SetAttribute(a.IntValue() * 10);
    EXPECT_EQ(Compact(*r), "<r x=\"10\" y=\"20\" z=\"30\">t<e/><!--c--></r>");
    int count = 0;
    for (const XMLAttribute& a : r->FirstChildElement()->Attributes()) {
        (void)a;
        ++count;
    }
    EXPECT_EQ(count, 0);
}

TEST(NodeKinds, TypeNamesEachKind) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<?xml version='1.0'?><!DOCTYPE r><r>t<![CDATA[c]]><!--k--></r>"),
              XML_SUCCESS);
    const XMLElement* r = doc.RootElement();
    const struct {
        const XMLNode* node;
        NodeType type;
    } cases[] = {
        {&doc, NODE_DOCUMENT},
        {doc.FirstChildNode(), NODE_DECLARATION},
        {doc.FirstChildNode()->NextSiblingNode(), NODE_UNKNOWN},
        {r, NODE_ELEMENT},
        {r->FirstChildNode(), NODE_TEXT},
        {r->FirstChildNode()->NextSiblingNode(), NODE_TEXT},  // CDATA is text
        {r->LastChildNode(), NODE_COMMENT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.node->Type(), c.type) << c.node->Value();
        // The kind agrees with the one To...() that answers.
        EXPECT_EQ(c.node->ToElement() != nullptr, c.type == NODE_ELEMENT);
        // Together these checks require every node to answer exactly one of the six conversions
        // and return null for the others.
        EXPECT_EQ(c.node->ToText() != nullptr, c.type == NODE_TEXT);
        EXPECT_EQ(c.node->ToComment() != nullptr, c.type == NODE_COMMENT);
        EXPECT_EQ(c.node->ToDocument() != nullptr, c.type == NODE_DOCUMENT);
        EXPECT_EQ(c.node->ToDeclaration() != nullptr, c.type == NODE_DECLARATION);
        EXPECT_EQ(c.node->ToUnknown() != nullptr, c.type == NODE_UNKNOWN);
    }
    // An element that was never inserted in the tree reports its kind as well.
    EXPECT_EQ(doc.NewElement("made")->Type(), NODE_ELEMENT);
}

TEST(Defaults, StringAccessorsGiveTheDefaultInsteadOfNull) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r a='1' e=''><t>text</t><n/><c><!--k--><x/></c></r>"), XML_SUCCESS);
    const XMLElement* r = doc.RootElement();
    EXPECT_STREQ(r->StringAttribute("a"), "1");
    EXPECT_STREQ(r->StringAttribute("e", "d"), "");  // present and empty is not missing
    EXPECT_STREQ(r->StringAttribute("missing"), "");
    EXPECT_STREQ(r->StringAttribute("missing", "d"), "d");
    EXPECT_STREQ(r->StringAttribute("a"s, "d"), "1");
    EXPECT_STREQ(r->StringAttribute("missing"s, "d"), "d");
    EXPECT_STREQ(r->FirstChildElement("t")->StringText("d"), "text");
    EXPECT_STREQ(r->FirstChildElement("n")->StringText(), "");
    EXPECT_STREQ(r->FirstChildElement("n")->StringText("d"), "d");
    // The element has children, but they are a comment and an element, so there is no text to
    // return and the default is used.
    EXPECT_STREQ(r->FirstChildElement("c")->StringText("d"), "d");
    // The default is handed back as given, so a caller who passes null can get null.
    EXPECT_EQ(r->FirstChildElement("n")->StringText(nullptr), nullptr);
}

}  // namespace
