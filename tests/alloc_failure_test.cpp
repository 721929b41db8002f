// Allocation failure: every allocation of an operation, in turn, is made to fail; the failure
// reaches the caller as std::bad_alloc and leaves a document that clears, reuses and destroys
// cleanly.
//
// This binary replaces the global operator new and delete (all forms) with counting versions
// over malloc and free. A test arms the hook with a number N; the Nth allocation after that
// throws std::bad_alloc. The counters also tell how many blocks are still allocated, so a leak
// shows as a difference even without a leak checker.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "probe.h"
#include "quillon.h"

namespace {

// Plain globals: touched only from the test's own thread, and usable before main.
long allocationsUntilFailure = 0;  // 0: the hook is not armed
bool hookFired = false;
long liveBlocks = 0;

void* Allocate(size_t size) {
    if (allocationsUntilFailure > 0 && --allocationsUntilFailure == 0) {
        hookFired = true;
        throw std::bad_alloc();
    }
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    ++liveBlocks;
    return block;
}

void* AllocateAligned(size_t size, std::align_val_t alignment) {
    if (allocationsUntilFailure > 0 && --allocationsUntilFailure == 0) {
        hookFired = true;
        throw std::bad_alloc();
    }
    const size_t align = static_cast<size_t>(alignment);
    void* block = std::aligned_alloc(align, (size + align - 1) / align * align);
    if (!block) throw std::bad_alloc();
    ++liveBlocks;
    return block;
}

void Release(void* block) {
    if (!block) return;
    --liveBlocks;
    std::free(block);
}

}  // namespace

void* operator new(size_t size) {
    return Allocate(size);
}
void* operator new[](size_t size) {
    return Allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new(size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment);
}
void operator delete(void* block) noexcept {
    Release(block);
}
void operator delete[](void* block) noexcept {
    Release(block);
}
void operator delete(void* block, size_t) noexcept {
    Release(block);
}
void operator delete[](void* block, size_t) noexcept {
    Release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    Release(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    Release(block);
}
void operator delete(void* block, size_t, std::align_val_t) noexcept {
    Release(block);
}
void operator delete[](void* block, size_t, std::align_val_t) noexcept {
    Release(block);
}

using namespace quillon;

namespace {

// A document that needs every kind of allocation a parse makes: owned error text aside, more
// nodes than one pool block holds, more than 16 attributes on one element (the name index),
// more detached nodes than the list's in-object store, nesting deeper than the printer's name
// store, text to decode, and a CDATA section.
std::string RichDocument() {
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n<r";
    for (int i = 0; i < 20; ++i)
        text += " a" + std::to_string(i) + "='v&amp;" + std::to_string(i) + "'";
    text += ">";
    for (int i = 0; i < 40; ++i)
        text += "<item n=\"" + std::to_string(i) + "\">text &lt;" + std::to_string(i) + "</item>";
    for (int i = 0; i < 14; ++i)
        text += "<d>";
    text += "<![CDATA[deep]]><!--c--><?pi?>";
    for (int i = 0; i < 14; ++i)
        text += "</d>";
    // Enough empty elements for more pool blocks than the block list holds in its own store.
    for (int i = 0; i < 600; ++i)
        text += "<e/>";
    text += "</r>";
    return text;
}

std::string Compact(const XMLNode& node) {
    XMLPrinter printer(nullptr, true);
    node.Accept(&printer);
    return printer.OutputText();
}

int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

// Runs operation with its Nth allocation failing, for N = 1, 2, ... until it completes
// without a failure; prepare runs before each attempt with the hook off. Each failure must
// arrive as std::bad_alloc; afterwards check(N, threw) inspects the state it left. Returns the
// number of allocations the operation needs.
template <class Prepare, class Operation, class Check>
long FailEachAllocation(Prepare prepare, Operation operation, Check check) {
    for (long n = 1;; ++n) {
        prepare();
        hookFired = false;
        allocationsUntilFailure = n;
        bool threw = false;
        try {
            operation();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        allocationsUntilFailure = 0;
        // A failure is never swallowed: the operation either completed without one or threw.
        EXPECT_EQ(threw, hookFired) << "allocation " << n;
        check(n, threw);
        if (!hookFired) return n - 1;
        if (n > 100000) {
            ADD_FAILURE() << "the operation never completes";
            return n;
        }
    }
}

void Nothing() {}

// After a failure the document clears to empty pools, parses again and prints as expected.
void ExpectReusable(XMLDocument& doc, long n) {
    doc.Clear();
    EXPECT_EQ(doc.FirstChildNode(), nullptr) << "allocation " << n;
    EXPECT_EQ(DocumentProbe::LiveItems(doc), 0)
        << "allocation " << n << ": elements " << DocumentProbe::Elements(doc).live
        << ", attributes " << DocumentProbe::Attributes(doc).live << ", texts "
        << DocumentProbe::Texts(doc).live << ", other " << DocumentProbe::Misc(doc).live;
    EXPECT_EQ(DocumentProbe::DetachedCount(doc), 0) << "allocation " << n;
    ASSERT_EQ(doc.Parse("<again a='1'>x</again>"), XML_SUCCESS) << "allocation " << n;
    EXPECT_EQ(Compact(doc), "<again a=\"1\">x</again>") << "allocation " << n;
}

TEST(AllocationFailure, Parse) {
    const std::string text = RichDocument();
    std::string expected;
    {
        XMLDocument reference;
        ASSERT_EQ(reference.Parse(text.c_str()), XML_SUCCESS);
        expected = Compact(reference);
    }
    const long before = liveBlocks;
    std::unique_ptr<XMLDocument> doc;
    const long needed =
        FailEachAllocation([&] { doc.reset(new XMLDocument); }, [&] { doc->Parse(text.c_str()); },
                           [&](long n, bool threw) {
                               if (threw) ExpectReusable(*doc, n);
                           });
    EXPECT_EQ(Compact(*doc), expected);
    doc.reset();
    EXPECT_GT(needed,
              4);  // the source copy, the pools' first blocks, more slabs, the name index, ...
    EXPECT_EQ(liveBlocks, before);
}

TEST(AllocationFailure, ParseFailingWithAnError) {
    // The error message is an allocation of its own, made while the partial tree is unwound.
    const std::string text = RichDocument() + "<unclosed>";
    const long before = liveBlocks;
    std::unique_ptr<XMLDocument> doc;
    FailEachAllocation([&] { doc.reset(new XMLDocument); }, [&] { doc->Parse(text.c_str()); },
                       [&](long n, bool threw) {
                           if (threw) {
                               ExpectReusable(*doc, n);
                           } else {
                               EXPECT_EQ(doc->ErrorCode(), XML_ERROR_MISMATCHED_ELEMENT);
                               EXPECT_EQ(DocumentProbe::LiveItems(*doc), 0);
                           }
                       });
    doc.reset();
    EXPECT_EQ(liveBlocks, before);
}

TEST(AllocationFailure, LoadFile) {
    std::string path = testing::TempDir() + "quillon_alloc_XXXXXX";
    const int fd = mkstemp(&path[0]);
    ASSERT_GE(fd, 0);
    const std::string text = RichDocument();
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);

    const long before = liveBlocks;
    const int descriptors = OpenDescriptors();
    std::unique_ptr<XMLDocument> doc;
    FailEachAllocation([&] { doc.reset(new XMLDocument); }, [&] { doc->LoadFile(path.c_str()); },
                       [&](long n, bool threw) {
                           // The file is closed on every way out, and no partial tree is left.
                           EXPECT_EQ(OpenDescriptors(), descriptors) << "allocation " << n;
                           if (threw) {
                               EXPECT_EQ(doc->FirstChildNode(), nullptr) << "allocation " << n;
                               ExpectReusable(*doc, n);
                           }
                       });
    EXPECT_EQ(doc->ErrorCode(), XML_SUCCESS);
    EXPECT_NE(doc->RootElement(), nullptr);
    doc.reset();
    EXPECT_EQ(liveBlocks, before);
    std::remove(path.c_str());
}

TEST(AllocationFailure, SaveFile) {
    std::string path = testing::TempDir() + "quillon_alloc_save_XXXXXX";
    const int fd = mkstemp(&path[0]);
    ASSERT_GE(fd, 0);
    close(fd);
    const long before = liveBlocks;
    const int descriptors = OpenDescriptors();
    {
        XMLDocument doc;
        ASSERT_EQ(doc.Parse(RichDocument().c_str()), XML_SUCCESS);
        FailEachAllocation(
            Nothing, [&] { doc.SaveFile(path.c_str()); },
            [&](long n, bool) { EXPECT_EQ(OpenDescriptors(), descriptors) << "allocation " << n; });
        EXPECT_EQ(doc.ErrorCode(), XML_SUCCESS);
        XMLDocument back;
        ASSERT_EQ(back.LoadFile(path.c_str()), XML_SUCCESS);
        EXPECT_EQ(Compact(back), Compact(doc));
    }
    EXPECT_EQ(liveBlocks, before);
    std::remove(path.c_str());
}

TEST(AllocationFailure, PrintToMemory) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(RichDocument().c_str()), XML_SUCCESS);
    const std::string expected = Compact(doc);
    const long before = liveBlocks;
    for (bool compact : {false, true}) {
        std::string printed;
        FailEachAllocation(
            Nothing,
            [&] {
                XMLPrinter printer(nullptr, compact);
                doc.Print(&printer);
                printed = printer.OutputText();
            },
            [&](long, bool) {});
        if (compact) {
            EXPECT_EQ(printed, expected);
        }
        printed.clear();
        printed.shrink_to_fit();
        EXPECT_EQ(liveBlocks, before);
    }
    // The document itself is untouched by a failed print.
    EXPECT_EQ(Compact(doc), expected);
}

// A failed clone leaves nothing of its partial copy behind, in either document.
TEST(AllocationFailure, DeepCloneWithinAndAcrossDocuments) {
    const long before = liveBlocks;
    {
        XMLDocument source;
        ASSERT_EQ(source.Parse(RichDocument().c_str()), XML_SUCCESS);
        const std::string expected = Compact(source);
        const std::string root = Compact(*source.RootElement());
        XMLDocument target;
        for (XMLDocument* into : {static_cast<XMLDocument*>(nullptr), &target}) {
            XMLNode* copy = nullptr;
            FailEachAllocation(
                Nothing, [&] { copy = source.RootElement()->DeepClone(into); },
                [&](long, bool threw) {
                    if (threw) copy = nullptr;
                });
            ASSERT_NE(copy, nullptr);
            XMLDocument& owner = into ? target : source;
            EXPECT_EQ(copy->OwnerDocument(), &owner);
            owner.InsertEndChild(copy);
        }
        EXPECT_EQ(Compact(target), root);
        source.DeleteChild(source.LastChildNode());  // the copy made within the source
        EXPECT_EQ(Compact(source), expected);
        target.Clear();
        EXPECT_EQ(DocumentProbe::LiveItems(target), 0);
        ExpectReusable(target, 0);
    }
    EXPECT_EQ(liveBlocks, before);
}

TEST(AllocationFailure, DeepCopy) {
    XMLDocument source;
    ASSERT_EQ(source.Parse(RichDocument().c_str()), XML_SUCCESS);
    const std::string expected = Compact(source);
    const long before = liveBlocks;
    {
        XMLDocument target;
        FailEachAllocation(
            Nothing, [&] { source.DeepCopy(&target); },
            [&](long n, bool threw) {
                if (threw) ExpectReusable(target, n);
            });
        EXPECT_EQ(Compact(target), expected);
    }
    EXPECT_EQ(liveBlocks, before);
}

}  // namespace

namespace {

// Caller data on nodes lives in a table that is made and grown on demand: a failure leaves the
// slot empty (never half set), and the document's own slot needs no memory at all.
TEST(AllocationFailure, SetCallerData) {
    const long before = liveBlocks;
    {
        XMLDocument doc;
        ASSERT_EQ(doc.Parse("<r><a/><b/><c/></r>"), XML_SUCCESS);
        int mark = 0;
        std::vector<XMLNode*> nodes;
        for (XMLNode* n = doc.RootElement()->FirstChildNode(); n; n = n->NextSiblingNode())
            nodes.push_back(n);
        for (int i = 0; i < 40; ++i)
            nodes.push_back(doc.NewText("t"));
        size_t next = 0;
        FailEachAllocation(
            Nothing,
            [&] {
                for (; next < nodes.size(); ++next)
                    nodes[next]->SetCallerData(&mark);
            },
            [&](long n, bool threw) {
                if (threw) {
                    EXPECT_EQ(nodes[next]->CallerData(), nullptr) << "allocation " << n;
                }
                for (size_t i = 0; i < next; ++i)
                    ASSERT_EQ(nodes[i]->CallerData(), &mark) << "allocation " << n;
            });
        allocationsUntilFailure = 1;
        doc.SetCallerData(&mark);
        allocationsUntilFailure = 0;
        EXPECT_FALSE(hookFired);
        EXPECT_EQ(doc.CallerData(), &mark);
        for (XMLNode* node : nodes)
            node->SetCallerData(nullptr);
        doc.Clear();
        EXPECT_EQ(doc.CallerData(), &mark);
        ExpectReusable(doc, 0);
    }
    EXPECT_EQ(liveBlocks, before);
}

}  // namespace

namespace {

// What an edit may change: the printed tree, the items in the pools and the detached nodes.
struct Snapshot {
    std::string printed;
    int liveItems;
    int detached;
    bool operator==(const Snapshot& o) const {
        return printed == o.printed && liveItems == o.liveItems && detached == o.detached;
    }
};

Snapshot Take(const XMLDocument& doc) {
    return {Compact(doc), DocumentProbe::LiveItems(doc), DocumentProbe::DetachedCount(doc)};
}

// Makes detached nodes and attributes until every pool's blocks are full, so that the next
// item of any kind needs a new block.
void FillPools(XMLDocument& doc) {
    auto full = [](const DocumentProbe::PoolState& s) {
        return s.blocks > 0 && s.live == s.blocks * s.itemsPerBlock;
    };
    while (!full(DocumentProbe::Elements(doc)))
        doc.NewElement("pad");
    XMLElement* holder = doc.NewElement("holder");
    for (int i = 0; !full(DocumentProbe::Attributes(doc)); ++i)
        holder->SetAttribute(("p" + std::to_string(i)).c_str(), i);
    while (!full(DocumentProbe::Elements(doc)))
        doc.NewElement("pad");
    while (!full(DocumentProbe::Texts(doc)))
        doc.NewText("pad");
    while (!full(DocumentProbe::Misc(doc)))
        doc.NewComment("pad");
}

XMLElement* Root(XMLDocument& doc) {
    return doc.RootElement();
}
XMLElement* Child(XMLDocument& doc) {
    return doc.RootElement()->FirstChildElement("c");
}
XMLAttribute* AttributeA(XMLDocument& doc) {
    return Root(doc)->FindOrCreateAttribute("a");
}

// Every editing operation that allocates, each made to fail at each of its allocations in turn:
// a failure leaves the document exactly as it was; a success does the whole edit.
TEST(AllocationFailure, EveryEditIsWhollyDoneOrNotAtAll) {
    XMLDocument other;
    const struct {
        const char* what;
        void (*setup)(XMLDocument&);
        void (*edit)(XMLDocument&, XMLDocument& other);
    } edits[] = {
        {"SetAttribute new text", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->SetAttribute("n", "v"); }},
        {"SetAttribute existing text", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->SetAttribute("a", "v"); }},
        {"SetAttribute new int", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->SetAttribute("n", 5); }},
        {"SetAttribute new unsigned", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->SetAttribute("n", 5u); }},
        {"SetAttribute new int64", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->SetAttribute("n", int64_t{-5}); }},
        {"SetAttribute new uint64", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->SetAttribute("n", uint64_t{5}); }},
        {"SetAttribute new bool", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->SetAttribute("n", true); }},
        {"SetAttribute new double", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->SetAttribute("n", 2.5); }},
        {"SetAttribute new float", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->SetAttribute("n", 2.5f); }},
        {"FindOrCreateAttribute", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->FindOrCreateAttribute("n"); }},
        {"SetAttribute after DeleteAttribute",
         [](XMLDocument& d) { Root(d)->DeleteAttribute("a"); },
         [](XMLDocument& d, XMLDocument&) { Root(d)->SetAttribute("a", "again"); }},
        {"XMLAttribute::SetAttribute", nullptr,
         [](XMLDocument& d, XMLDocument&) { AttributeA(d)->SetAttribute(7.25); }},
        {"XMLAttribute::SetName", nullptr,
         [](XMLDocument& d, XMLDocument&) { AttributeA(d)->SetName("renamed"); }},
        {"SetText on text", nullptr, [](XMLDocument& d, XMLDocument&) { Child(d)->SetText("x"); }},
        {"SetText new child", nullptr, [](XMLDocument& d, XMLDocument&) { Root(d)->SetText("x"); }},
        {"SetText int", nullptr, [](XMLDocument& d, XMLDocument&) { Root(d)->SetText(5); }},
        {"SetText double", nullptr, [](XMLDocument& d, XMLDocument&) { Child(d)->SetText(0.5); }},
        {"XMLElement::SetName", nullptr,
         [](XMLDocument& d, XMLDocument&) { Child(d)->SetName("renamed"); }},
        {"SetValue", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->LastChildNode()->SetValue("comment"); }},
        {"InsertNewChildElement", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->InsertNewChildElement("n"); }},
        {"InsertNewComment", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->InsertNewComment("n"); }},
        {"InsertNewText", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->InsertNewText("n"); }},
        {"InsertNewDeclaration", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->InsertNewDeclaration(); }},
        {"InsertNewUnknown", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->InsertNewUnknown("n"); }},
        {"NewElement then insert", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->InsertFirstChild(d.NewElement("n")); }},
        {"NewText then insert", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->InsertEndChild(d.NewText("n")); }},
        {"NewComment then insert", nullptr,
         [](XMLDocument& d, XMLDocument&) {
             Root(d)->InsertAfterChild(Child(d), d.NewComment("n"));
         }},
        {"NewDeclaration then insert", nullptr,
         [](XMLDocument& d, XMLDocument&) { d.InsertFirstChild(d.NewDeclaration(nullptr)); }},
        {"NewUnknown then insert", nullptr,
         [](XMLDocument& d, XMLDocument&) { d.InsertFirstChild(d.NewUnknown("DOCTYPE r")); }},
        {"ShallowClone", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->InsertEndChild(Root(d)->ShallowClone(&d)); }},
        {"DeepClone", nullptr,
         [](XMLDocument& d, XMLDocument&) { d.InsertEndChild(Root(d)->DeepClone(nullptr)); }},
        {"DeepClone from another document", nullptr,
         [](XMLDocument& d, XMLDocument& o) { d.InsertEndChild(o.RootElement()->DeepClone(&d)); }},
        {"DeepCopy onto it", nullptr, [](XMLDocument& d, XMLDocument& o) { o.DeepCopy(&d); }},
        {"SetAttribute by views", nullptr,
         [](XMLDocument& d, XMLDocument&) {
             Root(d)->SetAttribute(std::string("n"), std::string("v"));
         }},
        {"SetAttribute by view, typed", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->SetAttribute(std::string("n"), 5LL); }},
        {"FindOrCreateAttribute by view", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->FindOrCreateAttribute(std::string("n")); }},
        {"XMLAttribute::SetName by view", nullptr,
         [](XMLDocument& d, XMLDocument&) { AttributeA(d)->SetName(std::string("renamed")); }},
        {"SetText by view", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->SetText(std::string("x")); }},
        {"SetValue by view", nullptr,
         [](XMLDocument& d, XMLDocument&) { Child(d)->SetValue(std::string("renamed")); }},
        {"InsertNewChildElement by view", nullptr,
         [](XMLDocument& d, XMLDocument&) { Root(d)->InsertNewChildElement(std::string("n")); }},
        {"NewText by view then insert", nullptr,
         [](XMLDocument& d, XMLDocument&) {
             Root(d)->InsertEndChild(d.NewText(std::string("n")));
         }},
    };
    ASSERT_EQ(other.Parse("<o x='1' y='2'><p>t<q z='3'/></p><!--k--><p/></o>"), XML_SUCCESS);
    for (bool fullPools : {false, true}) {
        for (const auto& edit : edits) {
            const long before = liveBlocks;
            {
                std::unique_ptr<XMLDocument> doc;
                Snapshot unchanged;
                int mark = 0;
                FailEachAllocation(
                    [&] {
                        doc.reset(new XMLDocument);
                        ASSERT_EQ(doc->Parse("<r a='1' b='2'><c>t &amp; u</c><!--k--></r>"),
                                  XML_SUCCESS);
                        doc->SetCallerData(&mark);
                        if (fullPools) FillPools(*doc);
                        if (edit.setup) edit.setup(*doc);
                        unchanged = Take(*doc);
                    },
                    [&] { edit.edit(*doc, other); },
                    [&](long n, bool threw) {
                        if (threw) {
                            EXPECT_TRUE(Take(*doc) == unchanged)
                                << edit.what << (fullPools ? ", full pools" : "") << ": allocation "
                                << n << " left " << Take(*doc).printed;
                        } else {
                            EXPECT_FALSE(Take(*doc) == unchanged) << edit.what;
                        }
                        EXPECT_EQ(doc->CallerData(), &mark) << edit.what;
                    });
                ExpectReusable(*doc, 0);
            }
            EXPECT_EQ(liveBlocks, before) << edit.what;
        }
    }
}

// A parse into a document that holds made nodes, owned values and caller data: a failure
// leaves it empty and reusable, with its own caller data.
TEST(AllocationFailure, ParseIntoAUsedDocument) {
    const std::string text = RichDocument();
    const long before = liveBlocks;
    {
        std::unique_ptr<XMLDocument> doc;
        int mark = 0;
        FailEachAllocation(
            [&] {
                doc.reset(new XMLDocument);
                ASSERT_EQ(doc->Parse("<old a='1'>t</old>"), XML_SUCCESS);
                doc->RootElement()->SetAttribute("b", "owned");
                doc->RootElement()->SetCallerData(&mark);
                doc->NewElement("detached");
                doc->SetCallerData(&mark);
            },
            [&] { doc->Parse(text.c_str()); },
            [&](long n, bool threw) {
                EXPECT_EQ(doc->CallerData(), &mark) << "allocation " << n;
                if (threw) {
                    EXPECT_EQ(doc->FirstChildNode(), nullptr) << "allocation " << n;
                    ExpectReusable(*doc, n);
                }
            });
        EXPECT_EQ(doc->CallerData(), &mark);
    }
    EXPECT_EQ(liveBlocks, before);
}

}  // namespace

namespace {

// Lookups by std::string_view or std::string, ranges and handles read the tree without a
// single allocation: the first one would throw here.
TEST(AllocationFailure, LookupsByViewNeverAllocate) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r><item a='1' b='x'>5</item><other/><item a='2'/></r>"), XML_SUCCESS);
    const std::string item = "item", a = "a", missing = "a-name-too-long-for-any-small-buffer";
    const XMLElement* r = doc.RootElement();
    hookFired = false;
    allocationsUntilFailure = 1;
    int sum = 0;
    for (const XMLElement& e : r->ChildElements(item))
        sum += e.IntAttribute(a, 0) + e.IntAttribute(missing, 100);
    for (const XMLNode& n : r->ChildNodes())
        sum += n.Type();
    for (const XMLAttribute& at : r->FirstChildElement(item)->Attributes())
        sum += at.Name()[0];
    const XMLElement* first = r->FirstChildElement(item);
    const bool found = first && r->LastChildElement(item) && first->NextSiblingElement(item) &&
                       r->LastChildElement(item)->PreviousSiblingElement(item) &&
                       first->ToElementWithName(item) && first->FindAttribute(a) &&
                       first->Attribute(a) && first->Attribute(a, std::string_view("1")) &&
                       !first->FindAttribute(missing);
    const int text = XMLConstHandle(doc).FirstChildElement("r").FirstChildElement(item).IntText();
    const char* fallback = XMLConstHandle(doc).FirstChildElement(missing).StringText("d");
    allocationsUntilFailure = 0;
    EXPECT_FALSE(hookFired);
    EXPECT_TRUE(found);
    EXPECT_EQ(sum, 1 + 100 + 2 + 100 + 2 * 3 + 'a' + 'b');
    EXPECT_EQ(text, 5);
    EXPECT_STREQ(fallback, "d");
}

}  // namespace
