// Attribute values, typed and as text, on the attribute and by name on its element.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "probe.h"
#include "quillon.h"

using namespace quillon;

namespace {

// The attribute names of an element in list order, as "a,b,c".
std::string Names(const XMLElement* element) {
    std::string names;
    for (const XMLAttribute* a = element->AttributeList(); a; a = a->NextAttribute()) {
        // The comma goes in before a name once there is text already, so an element without
        // attributes gives "" and no list ends in a comma.
        if (!names.empty()) names += ',';
        names += a->Name();
    }
    return names;
}

// EXPECT_EQ is used because the ASSERT macros need a function returning void. A failed parse is
// therefore reported with the parser's error text and the test goes on. The returned element
// belongs to doc, so doc must outlive it.
XMLElement* Parsed(XMLDocument& doc, const char* xml) {
    EXPECT_EQ(doc.Parse(xml), XML_SUCCESS) << doc.ErrorStr();
    return doc.RootElement();
}

// Every typed query on the attribute, each with an output that holds 7 beforehand; returns
// how many of them succeeded, and checks that the failed ones left their output alone.
int SuccessfulQueries(const XMLAttribute* a) {
    // The seven outputs match the seven query types. A bool cannot hold 7, so b starts as true and
    // counts as untouched while it stays true.
    int i = 7;
    unsigned u = 7;
    int64_t i64 = 7;
    uint64_t u64 = 7;
    bool b = true;
    double d = 7;
    float f = 7;
    // The queries run while this array is being filled, in the order written, so their outputs are
    // final once it is complete.
    const XMLError results[] = {a->QueryIntValue(&i),     a->QueryUnsignedValue(&u),
                                a->QueryInt64Value(&i64), a->QueryUnsigned64Value(&u64),
                                a->QueryBoolValue(&b),    a->QueryDoubleValue(&d),
                                a->QueryFloatValue(&f)};
    // Must come after the queries, since it looks at what they left behind. The order is that of
    // results, so index k means the same query in both arrays.
    const bool unchanged[] = {i == 7, u == 7, i64 == 7, u64 == 7, b, d == 7, f == 7};
    int successes = 0;
    // The bound is the length of both arrays. A further query needs an entry in each of them, in
    // the same position, and a higher bound here.
    for (int k = 0; k < 7; ++k) {
        if (results[k] == XML_SUCCESS) {
            ++successes;
        } else {
            // A wrong type is the one failure accepted here; any other code, such as
            // XML_NO_ATTRIBUTE, is reported. The k in the message is the position in results, from
            // 0 for int to 6 for float.
            EXPECT_EQ(results[k], XML_WRONG_ATTRIBUTE_TYPE) << "query " << k;
            EXPECT_TRUE(unchanged[k]) << "query " << k << " wrote its output on failure";
        }
    }
    return successes;
}

// ---- XMLAttribute ----------------------------------------------------------------------------

TEST(AttributeValue, QueriesReadTheDecodedText) {
    XMLDocument doc;
    // The \t and \n are C++ escapes, so the parser gets a real tab and a real newline inside the
    // values. The reference &#52; is the character 4, which makes the decoded value of ref "42".
    XMLElement* e = Parsed(doc,
                           "<e hex='0x1F' word='abc' empty='' ref='&#52;2' lead=' \t12'"
                           " trail='12 \n' btrue='  true' neg='-1'/>");
    const XMLAttribute* hex = e->FindAttribute("hex");
    int i = 0;
    unsigned u = 0;
    double d = 0;
    // The 0x prefix is honoured for int, unsigned and double alike: 0x1F is 1 * 16 + 15 = 31.
    EXPECT_EQ(hex->QueryIntValue(&i), XML_SUCCESS);
    EXPECT_EQ(i, 31);
    EXPECT_EQ(hex->QueryUnsignedValue(&u), XML_SUCCESS);
    EXPECT_EQ(u, 31u);
    EXPECT_EQ(hex->QueryDoubleValue(&d), XML_SUCCESS);  // a hexadecimal floating-point form
    EXPECT_EQ(d, 31.0);

    // "abc" consists of hexadecimal digits but has no 0x prefix, so it is not taken for a number,
    // and an empty text is not taken for 0 or false.
    EXPECT_EQ(SuccessfulQueries(e->FindAttribute("word")), 0);
    EXPECT_EQ(SuccessfulQueries(e->FindAttribute("empty")), 0);
    EXPECT_EQ(e->FindAttribute("ref")->IntValue(), 42);
    EXPECT_EQ(e->FindAttribute("lead")->IntValue(), 12);
    EXPECT_EQ(e->FindAttribute("trail")->IntValue(), 12);
    bool b = false;
    // Space in front is accepted by the number reads above but not by the bool read: "  true" is a
    // wrong type, not true.
    EXPECT_EQ(e->FindAttribute("btrue")->QueryBoolValue(&b), XML_WRONG_ATTRIBUTE_TYPE);
    // A minus sign is accepted for an unsigned read and the value wraps modulo 2^32, so "-1" gives
    // 4294967296 - 1.
    EXPECT_EQ(e->FindAttribute("neg")->UnsignedValue(), 4294967295u);
    // The argument is the default that comes back when the text does not convert, so "abc" yields
    // 5 here and 2.5 as a double.
    EXPECT_EQ(e->FindAttribute("word")->IntValue(5), 5);
    EXPECT_EQ(e->FindAttribute("word")->DoubleValue(2.5), 2.5);

    // Without entity decoding the reference stays text, and the text does not convert.
    XMLDocument raw(false);
    // The document is constructed with entity processing off, so the value is still "&#52;2". It
    // starts with '&', which none of the seven queries accepts.
    EXPECT_EQ(SuccessfulQueries(Parsed(raw, "<e ref='&#52;2'/>")->FindAttribute("ref")), 0);
}

TEST(AttributeValue, TypedSettersStoreTheTextForms) {
    XMLDocument doc;
    // The element is not inserted anywhere; it still belongs to doc, which is enough for setting
    // and reading its attribute.
    XMLAttribute* a = doc.NewElement("e")->FindOrCreateAttribute("v");
    // The type of the argument in each row picks the SetAttribute overload, and with it the text
    // form: 0.1 is a double and gives "0.10000000000000001", while 0.1f is a float and gives
    // "0.1". The last row shows that a text is stored as given, with neither its entity nor its CR
    // LF changed.
    struct {
        // The lambdas capture nothing, so they convert to plain function pointers and rows with
        // different argument types fit in one array.
        void (*set)(XMLAttribute*);
        const char* text;
    } const rows[] = {
        {[](XMLAttribute* x) { x->SetAttribute(-5); }, "-5"},
        {[](XMLAttribute* x) { x->SetAttribute(3000000000u); }, "3000000000"},
        {[](XMLAttribute* x) { x->SetAttribute(INT64_MIN); }, "-9223372036854775808"},
        {[](XMLAttribute* x) { x->SetAttribute(UINT64_MAX); }, "18446744073709551615"},
        {[](XMLAttribute* x) { x->SetAttribute(0.1); }, "0.10000000000000001"},
        {[](XMLAttribute* x) { x->SetAttribute(1e300); }, "1.0000000000000001e+300"},
        {[](XMLAttribute* x) { x->SetAttribute(1.0 / 3); }, "0.33333333333333331"},
        {[](XMLAttribute* x) { x->SetAttribute(1.0f / 3); }, "0.33333334"},
        {[](XMLAttribute* x) { x->SetAttribute(0.1f); }, "0.1"},
        {[](XMLAttribute* x) { x->SetAttribute(true); }, "true"},
        {[](XMLAttribute* x) { x->SetAttribute(false); }, "false"},
        {[](XMLAttribute* x) { x->SetAttribute("a&amp;b\r\nc"); }, "a&amp;b\r\nc"},
    };
    // All rows write to the same attribute, so from the second row on a set also has to replace
    // the text left by the one before.
    for (const auto& row : rows) {
        row.set(a);
        EXPECT_STREQ(a->Value(), row.text);
    }
}

TEST(AttributeValue, EveryTypeSurvivesSetAndQuery) {
    XMLDocument doc;
    XMLAttribute* a = doc.NewElement("e")->FindOrCreateAttribute("v");
    // The limits of the type go through text and back, so a lost sign or a digit too few at either
    // end would show.
    for (int v : {INT32_MIN, -1, 0, INT32_MAX}) {
        a->SetAttribute(v);
        EXPECT_EQ(a->IntValue(), v);
    }
    for (unsigned v : {0u, UINT32_MAX}) {
        a->SetAttribute(v);
        EXPECT_EQ(a->UnsignedValue(), v);
    }
    for (int64_t v : {INT64_MIN, INT64_MAX}) {
        a->SetAttribute(v);
        EXPECT_EQ(a->Int64Value(), v);
    }
    a->SetAttribute(UINT64_MAX);
    EXPECT_EQ(a->Unsigned64Value(), UINT64_MAX);
    // The values include the largest double, the smallest negative subnormal and negative zero,
    // which are the ones most easily changed by a text form.
    for (double v : {DBL_MAX, -DBL_TRUE_MIN, 0.1, -0.0}) {
        a->SetAttribute(v);
        // Starts at 1, which is not among the values, so an output left unwritten could not pass
        // for a correct one.
        double back = 1;
        EXPECT_EQ(a->QueryDoubleValue(&back), XML_SUCCESS);
        // Compares bytes because == calls -0.0 and 0.0 equal; a sign lost on the way through text
        // would go unnoticed with it.
        EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << a->Value();
    }
    // Floats too, also those that need 9 digits (the mended round trip).
    const uint32_t floatBits[] = {0x41203e45u, 0x7f7fffffu, 0x00000001u, 0x3dcccccdu};
    for (uint32_t bits : floatBits) {
        float v;
        // Copies the bit pattern into the float. A plain assignment would convert the integer's
        // value instead, and reading it through a cast pointer would break the aliasing rules.
        std::memcpy(&v, &bits, sizeof v);
        a->SetAttribute(v);
        EXPECT_EQ(a->FloatValue(), v) << a->Value();
    }
    for (bool v : {true, false}) {
        a->SetAttribute(v);
        // The default is the opposite of the expected value, so a text that failed to convert
        // would give the wrong answer rather than hide behind the default.
        EXPECT_EQ(a->BoolValue(!v), v);
    }
}

TEST(AttributeValue, SettingKeepsNameLineAndPlace) {
    XMLDocument doc;
    XMLElement* e = Parsed(doc, "<e\na='1'\nb='2'\nc='3'/>");
    // The lookup hands out a pointer to const, while the setters need a mutable attribute.
    // FindOrCreateAttribute would give one without the cast, but would also add a missing "b"
    // instead of revealing it.
    XMLAttribute* b = const_cast<XMLAttribute*>(e->FindAttribute("b"));
    ASSERT_EQ(b->LineNumber(), 3);
    b->SetAttribute(2.5);
    // The argument points into the text that the call replaces. The value stays "2.5" only if the
    // old text is read before it is let go.
    b->SetAttribute(b->Value());  // its own text as the new value
    EXPECT_STREQ(b->Value(), "2.5");
    EXPECT_STREQ(b->Name(), "b");
    EXPECT_EQ(b->LineNumber(), 3);
    EXPECT_EQ(Names(e), "a,b,c");
}

// A rename keeps the attribute where it is, with its value and line; the new name is a copy,
// also when it comes from the attribute's own name or from a parsed one.
TEST(AttributeValue, RenameKeepsValueLineAndPlace) {
    XMLDocument doc;
    XMLElement* e = Parsed(doc, "<e\na='1'\nb='x &amp; y'\nc='3'/>");
    XMLAttribute* b = const_cast<XMLAttribute*>(e->FindAttribute("b"));
    std::string name = "renamed";
    b->SetName(name.c_str());
    // Changes the caller's string after the call, so a stored pointer to it would no longer read
    // "renamed".
    name.assign("gone");
    EXPECT_STREQ(b->Name(), "renamed");
    EXPECT_STREQ(b->Value(), "x & y");
    EXPECT_EQ(b->LineNumber(), 3);
    EXPECT_EQ(Names(e), "a,renamed,c");
    // The old name is gone and the new one leads to the same object, so the rename changed the
    // attribute in place and did not swap in another one.
    EXPECT_EQ(e->FindAttribute("b"), nullptr);
    EXPECT_EQ(e->FindAttribute("renamed"), b);
    // "renamed" + 2 points at "named", inside the very text being replaced, so the new name has to
    // be copied before the old one is released.
    b->SetName(b->Name() + 2);  // a tail of its own name
    EXPECT_STREQ(b->Name(), "named");
    XMLAttribute* a = const_cast<XMLAttribute*>(e->FindAttribute("a"));
    a->SetName("first");
    a->SetName("again");  // an owned name replaced by another
    // The output is collected in memory and read with OutputText. The expected text shows what
    // printing does to the parsed form: double quotes for the single ones, one space for each
    // newline, and the decoded & written as &amp; again.
    XMLPrinter printer(nullptr, true);
    doc.Print(&printer);
    EXPECT_STREQ(printer.OutputText(), "<e again=\"1\" named=\"x &amp; y\" c=\"3\"/>");
}

// The bool texts are a static setting of XMLUtil, shared by every document in the process.
// TearDown also runs after a failed assertion, so the nulls put the default texts back before
// other tests that expect "true" or "false".
class BoolSerialization : public ::testing::Test {
  protected:
    void TearDown() override { XMLUtil::SetBoolSerialization(nullptr, nullptr); }
};

TEST_F(BoolSerialization, InstalledTextIsStoredAndNotReadBack) {
    XMLDocument doc;
    XMLElement* e = doc.NewElement("e");
    XMLUtil::SetBoolSerialization("yes", "no");
    // One value is set by name on the element and the other directly on the attribute, so both
    // routes are seen to use the installed texts.
    e->SetAttribute("t", true);
    e->FindOrCreateAttribute("f")->SetAttribute(false);
    EXPECT_STREQ(e->Attribute("t"), "yes");
    EXPECT_STREQ(e->Attribute("f"), "no");
    bool value = false;
    // Reading does not consult the installed texts, so "yes" is no bool. The next line gets true
    // merely because that is the default it passes.
    EXPECT_EQ(e->QueryBoolAttribute("t", &value), XML_WRONG_ATTRIBUTE_TYPE);
    EXPECT_TRUE(e->BoolAttribute("t", true));
}

// An attribute made by FindOrCreateAttribute has a name but no value yet: it reads as "" and
// does not convert (mended: its value was a null text before).
TEST(AttributeValue, NameWithoutValueReadsEmpty) {
    XMLDocument doc;
    XMLElement* e = doc.NewElement("e");
    XMLAttribute* a = e->FindOrCreateAttribute("n");
    EXPECT_STREQ(a->Value(), "");
    EXPECT_STREQ(e->Attribute("n"), "");
    // The second argument is a required value: the text comes back if it equals that value,
    // otherwise null. An attribute without a value therefore matches "" and does not match "x".
    EXPECT_STREQ(e->Attribute("n", ""), "");
    EXPECT_EQ(e->Attribute("n", "x"), nullptr);
    EXPECT_EQ(SuccessfulQueries(a), 0);
    int i = 7;
    // The attribute exists, so the error is a wrong type and not XML_NO_ATTRIBUTE.
    EXPECT_EQ(e->QueryIntAttribute("n", &i), XML_WRONG_ATTRIBUTE_TYPE);
    EXPECT_EQ(e->IntAttribute("n", 9), 9);
}

// Attributes come into being only through their element's operations by name: an attribute
// that no list holds cannot be made from outside.
template <class T, class = void>
struct CanCreateAttribute : std::false_type {};
// Chosen when the call to CreateAttribute compiles from here. Access is checked during
// substitution, so for a private member this specialisation drops out silently and the false one
// above applies.
template <class T>
struct CanCreateAttribute<T, std::void_t<decltype(std::declval<T&>().CreateAttribute())>>
    : std::true_type {};
// Evaluated at compile time: making the member public stops the build of these tests.
static_assert(!CanCreateAttribute<XMLElement>::value, "CreateAttribute must not be public");

// ---- XMLElement: attributes by name --------------------------------------------------------

class ElementAttributes : public ::testing::Test {
  protected:
    // Runs before each test on a new fixture object, so changes made by one test do not reach the
    // next. The three values cover the cases the tests need: "1" converts to every type, bool
    // included, "0x10" is hexadecimal, and "abc" converts to none.
    void SetUp() override { e = Parsed(doc, R"(<e a="1" b="0x10" c="abc"/>)"); }
    XMLDocument doc;
    XMLElement* e = nullptr;
};

TEST_F(ElementAttributes, LookupByExactName) {
    // Asserted because the next line dereferences the result.
    ASSERT_NE(e->FindAttribute("b"), nullptr);
    EXPECT_STREQ(e->FindAttribute("b")->Name(), "b");
    // Near misses that must not match: other case, a prefix, a trailing space and the empty name,
    // besides a plainly absent one.
    for (const char* other : {"B", "z", "x:a", "A", "a ", ""}) {
        EXPECT_EQ(e->FindAttribute(other), nullptr) << other;
    }
    EXPECT_STREQ(e->Attribute("a"), "1");
    // An array of its own, so its address differs from that of the attribute's text and the
    // pointer comparison below means something.
    const char one[] = "1";
    const char* found = e->Attribute("a", one);
    EXPECT_STREQ(found, "1");
    EXPECT_NE(found, one);  // the attribute's own text, not the caller's
    EXPECT_EQ(found, e->FindAttribute("a")->Value());
    // The comparison is by text, not by number: "01" is not "1".
    EXPECT_EQ(e->Attribute("a", "01"), nullptr);
    EXPECT_EQ(e->Attribute("z", "1"), nullptr);
    EXPECT_EQ(e->Attribute("z"), nullptr);
}

TEST_F(ElementAttributes, TypedReadsByName) {
    // The three outcomes of a read with a default: "0x10" converts to 16, "abc" does not convert
    // and gives 7, and the missing "z" gives 7 as well. Reads by name do not tell the last two
    // apart; the queries below do.
    EXPECT_EQ(e->IntAttribute("b", 7), 16);
    EXPECT_EQ(e->IntAttribute("c", 7), 7);
    EXPECT_EQ(e->IntAttribute("z", 7), 7);
    EXPECT_EQ(e->IntAttribute("z"), 0);
    // "1" reads as true and overrides the default of false.
    EXPECT_TRUE(e->BoolAttribute("a", false));
    EXPECT_TRUE(e->BoolAttribute("c", true));
    EXPECT_EQ(e->UnsignedAttribute("b"), 16u);
    EXPECT_EQ(e->Int64Attribute("b"), 16);
    EXPECT_EQ(e->Unsigned64Attribute("b"), 16u);
    EXPECT_EQ(e->DoubleAttribute("a"), 1.0);
    EXPECT_EQ(e->FloatAttribute("c", 1.5f), 1.5f);

    // Stays 7 through both failures, the missing attribute and the wrong type, and changes with
    // the success that follows.
    unsigned u = 7;
    EXPECT_EQ(e->QueryUnsignedAttribute("z", &u), XML_NO_ATTRIBUTE);
    EXPECT_EQ(e->QueryUnsignedAttribute("c", &u), XML_WRONG_ATTRIBUTE_TYPE);
    EXPECT_EQ(u, 7u);
    EXPECT_EQ(e->QueryUnsignedAttribute("b", &u), XML_SUCCESS);
    EXPECT_EQ(u, 16u);

    int i = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    bool b = false;
    double d = 0;
    float f = 0;
    EXPECT_EQ(e->QueryIntAttribute("a", &i), XML_SUCCESS);
    EXPECT_EQ(e->QueryInt64Attribute("a", &i64), XML_SUCCESS);
    EXPECT_EQ(e->QueryUnsigned64Attribute("a", &u64), XML_SUCCESS);
    EXPECT_EQ(e->QueryBoolAttribute("a", &b), XML_SUCCESS);
    EXPECT_EQ(e->QueryDoubleAttribute("a", &d), XML_SUCCESS);
    EXPECT_EQ(e->QueryFloatAttribute("a", &f), XML_SUCCESS);
    // The outputs began as 0 or false, so a 1 in each shows that every query wrote its own.
    EXPECT_TRUE(i == 1 && i64 == 1 && u64 == 1 && b && d == 1 && f == 1);
    // The calls are made while the list is built, one per type. The unsigned query is left out
    // because it was checked for "z" above.
    for (XMLError result : {e->QueryIntAttribute("z", &i), e->QueryInt64Attribute("z", &i64),
                            e->QueryUnsigned64Attribute("z", &u64), e->QueryBoolAttribute("z", &b),
                            e->QueryDoubleAttribute("z", &d), e->QueryFloatAttribute("z", &f)}) {
        EXPECT_EQ(result, XML_NO_ATTRIBUTE);
    }
}

TEST_F(ElementAttributes, FindOrCreateAppends) {
    const XMLAttribute* a = e->FindAttribute("a");
    // The same pointer means that the existing attribute was returned, with no second "a" added
    // and its value left alone.
    EXPECT_EQ(e->FindOrCreateAttribute("a"), a);
    EXPECT_STREQ(a->Value(), "1");
    char name[] = "d";
    XMLAttribute* d = e->FindOrCreateAttribute(name);
    name[0] = 'x';  // the name was copied
    EXPECT_EQ(Names(e), "a,b,c,d");
    EXPECT_EQ(d->LineNumber(), 0);
    EXPECT_STREQ(d->Value(), "");
}

TEST_F(ElementAttributes, SettersByName) {
    // "b" exists, so its text is replaced and its place between a and c is kept.
    e->SetAttribute("b", 5);
    EXPECT_STREQ(e->Attribute("b"), "5");
    EXPECT_EQ(Names(e), "a,b,c");

    XMLElement* fresh = doc.NewElement("f");
    fresh->SetAttribute("n", true);
    EXPECT_EQ(Names(fresh), "n");
    EXPECT_STREQ(fresh->Attribute("n"), "true");
    EXPECT_EQ(fresh->FindAttribute("n")->LineNumber(), 0);

    // The argument types select seven overloads in turn, and each new name is added at the end.
    fresh->SetAttribute("s", "text");
    fresh->SetAttribute("i", -3);
    fresh->SetAttribute("u", 4000000000u);
    fresh->SetAttribute("l", INT64_MIN);
    fresh->SetAttribute("ul", UINT64_MAX);
    fresh->SetAttribute("d", 0.1);
    fresh->SetAttribute("f", 0.1f);
    // "s" already exists, so it keeps its second place in the list while its text changes from
    // "text" to that of "d".
    fresh->SetAttribute("s", fresh->Attribute("d"));  // another attribute's text
    EXPECT_EQ(Names(fresh), "n,s,i,u,l,ul,d,f");
    EXPECT_STREQ(fresh->Attribute("s"), "0.10000000000000001");
    EXPECT_EQ(fresh->IntAttribute("i"), -3);
    EXPECT_EQ(fresh->UnsignedAttribute("u"), 4000000000u);
    EXPECT_EQ(fresh->Int64Attribute("l"), INT64_MIN);
    EXPECT_EQ(fresh->Unsigned64Attribute("ul"), UINT64_MAX);
    // Exact equality is right here: 17 significant digits are enough to get the same double back
    // from its text.
    EXPECT_EQ(fresh->DoubleAttribute("d"), 0.1);
    EXPECT_EQ(fresh->FloatAttribute("f"), 0.1f);
    EXPECT_STREQ(fresh->Attribute("f"), "0.1");
}

TEST_F(ElementAttributes, DeleteByName) {
    // Three attributes are live at this point, a, b and c, as the element parsed in SetUp is the
    // sole one in the document.
    const int before = DocumentProbe::Attributes(doc).live;
    e->DeleteAttribute("b");
    EXPECT_EQ(Names(e), "a,c");
    EXPECT_EQ(DocumentProbe::Attributes(doc).live, before - 1);
    // Deleting a name that is absent, or that differs in case, does nothing.
    e->DeleteAttribute("b");
    e->DeleteAttribute("A");
    EXPECT_EQ(Names(e), "a,c");
    e->DeleteAttribute("a");
    EXPECT_EQ(Names(e), "c");
    e->DeleteAttribute("c");
    EXPECT_EQ(e->AttributeList(), nullptr);
    EXPECT_EQ(DocumentProbe::Attributes(doc).live, 0);
    // The list was just emptied, so this checks that an attribute can still be added and becomes
    // its first entry.
    e->FindOrCreateAttribute("n");
    EXPECT_EQ(Names(e), "n");
    e->SetAttribute("m", 1);
    e->DeleteAttribute("m");  // the last one
    // The attribute removed just before was the last in the list. The new one has to be linked
    // behind "n", not behind the deleted one.
    e->SetAttribute("k", 2);
    EXPECT_EQ(Names(e), "n,k");
}

}  // namespace
