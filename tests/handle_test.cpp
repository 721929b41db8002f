// Null-safe handles: chains of lookups that end in a default instead of a null pointer.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "quillon.h"

using namespace quillon;

namespace {

const char* const kConfig =
    "<config version='3'>"
    "<server name='main' port='8080' secure='true' ratio='0.5' big='18446744073709551615'>"
    "<timeout>30</timeout><host>example.org</host><host>backup.org</host>"
    "</server><!--end--></config>";

TEST(Handle, ChainsReadValuesOrDefaults) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(kConfig), XML_SUCCESS);
    const XMLConstHandle server =
        XMLConstHandle(doc).FirstChildElement("config").FirstChildElement("server");
    EXPECT_EQ(server.FirstChildElement("timeout").IntText(5), 30);
    EXPECT_STREQ(server.FirstChildElement("host").StringText(), "example.org");
    EXPECT_STREQ(server.LastChildElement("host").StringText(), "backup.org");
    EXPECT_STREQ(server.FirstChildElement("host").NextSiblingElement("host").StringText(),
                 "backup.org");
    EXPECT_EQ(server.IntAttribute("port", 80), 8080);
    EXPECT_EQ(server.UnsignedAttribute("port"), 8080u);
    EXPECT_EQ(server.Int64Attribute("port"), 8080);
    EXPECT_EQ(server.Unsigned64Attribute("big"), 18446744073709551615ULL);
    EXPECT_TRUE(server.BoolAttribute("secure"));
    EXPECT_EQ(server.DoubleAttribute("ratio"), 0.5);
    EXPECT_EQ(server.FloatAttribute("ratio"), 0.5f);
    EXPECT_STREQ(server.StringAttribute(std::string("name")), "main");
    EXPECT_EQ(server.Parent().IntAttribute("version"), 3);

    // Every link of a chain that is missing gives the default, never a crash.
    const XMLConstHandle missing = server.FirstChildElement("nope").FirstChildElement("deeper");
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.ToNode(), nullptr);
    EXPECT_EQ(missing.ToElement(), nullptr);
    EXPECT_EQ(missing.IntText(42), 42);
    EXPECT_EQ(missing.UnsignedText(42), 42u);
    EXPECT_EQ(missing.Int64Text(-42), -42);
    EXPECT_EQ(missing.Unsigned64Text(42), 42u);
    EXPECT_TRUE(missing.BoolText(true));
    EXPECT_EQ(missing.DoubleText(1.5), 1.5);
    EXPECT_EQ(missing.FloatText(1.5f), 1.5f);
    EXPECT_STREQ(missing.StringText("none"), "none");
    EXPECT_STREQ(missing.StringAttribute("a", "none"), "none");
    EXPECT_EQ(missing.IntAttribute("a", 7), 7);
    EXPECT_FALSE(missing.Parent() || missing.FirstChild() || missing.LastChild() ||
                 missing.NextSibling() || missing.PreviousSibling() ||
                 missing.NextSiblingElement() || missing.PreviousSiblingElement() ||
                 missing.LastChildElement());
    // Text that does not convert, and a node that is no element, give the default too.
    EXPECT_EQ(server.FirstChildElement("host").IntText(9), 9);
    const XMLConstHandle comment = XMLConstHandle(doc.RootElement()).LastChild();
    ASSERT_TRUE(comment);
    EXPECT_EQ(comment.ToElement(), nullptr);
    EXPECT_EQ(comment.IntAttribute("x", 4), 4);
    EXPECT_STREQ(comment.StringText("d"), "d");
    EXPECT_STREQ(server.FirstChildElement("timeout").FirstChild().ToText()->Value(), "30");
    EXPECT_EQ(comment.PreviousSibling(), server);
    EXPECT_EQ(server.NextSibling(), comment);
}

TEST(Handle, MutableHandlesReachTheTreeForChanges) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(kConfig), XML_SUCCESS);
    XMLHandle root(doc);
    XMLElement* timeout = root.FirstChildElement("config")
                              .FirstChildElement(std::string("server"))
                              .FirstChildElement("timeout")
                              .ToElement();
    ASSERT_NE(timeout, nullptr);
    timeout->SetText(60);
    // An XMLHandle converts to an XMLConstHandle, not the other way round.
    const XMLConstHandle reading = root;
    EXPECT_EQ(reading.FirstChildElement().FirstChildElement().FirstChildElement().IntText(), 60);
    static_assert(std::is_convertible<XMLHandle, XMLConstHandle>::value, "widening");
    static_assert(!std::is_convertible<XMLConstHandle, XMLHandle>::value, "no narrowing");
    static_assert(std::is_same<decltype(reading.ToElement()), const XMLElement*>::value,
                  "const handles give const nodes");
    EXPECT_EQ(XMLHandle(nullptr), XMLHandle());
    EXPECT_EQ(XMLHandle(nullptr).FirstChildElement("x").ToText(), nullptr);
}

}  // namespace
