// The peers' rows: pugixml, RapidXML, libxml2 and expat on the corpus, and the memchr floor.
//
// Each peer runs as its users would call it: pugixml's load_buffer with default options,
// RapidXML's parse<0> on a fresh copy (the copy counted), libxml2's xmlReadMemory without
// network access, expat with handlers that do nothing. Every round builds and frees a fresh
// document, as quillon's rows do.
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pugixml.hpp>
#include <rapidxml/rapidxml.hpp>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "suite.h"

namespace bench {
namespace {

// ---- the floor: copy the input and find every '<' ------------------------------------------

void Floor(benchmark::State& state, const Input& in) {
    // The size excludes the extra byte the copy gets for its terminator, so the search below stops
    // before it and the reported bytes are those of the input alone.
    const size_t size = in.text.size();
    for (auto _ : state) {
        // new char[] leaves the bytes uninitialised, so the copy is written once by memcpy and not
        // zeroed first.
        std::unique_ptr<char[]> copy(new char[size + 1]);
        std::memcpy(copy.get(), in.text.data(), size);
        copy[size] = 0;
        size_t found = 0;
        const char* p = copy.get();
        const char* const end = p + size;
        // Each hit moves p one past the '<', so the next search covers only what is left. For
        // "<a><b/>" the hits are at offsets 0 and 3, found ends at 2, and the search from offset 4
        // returns null. A '<' as the last byte leaves a length of 0, which also gives null.
        while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p))))) {
            ++found;
            ++p;
        }
        // Using the count keeps the compiler from dropping the search as dead code.
        benchmark::DoNotOptimize(found);
    }
    CountInputBytes(state, size);
}

// ---- pugixml -------------------------------------------------------------------------------

ReadTally PugiRead(const pugi::xml_document& doc) {
    // The walk is in document order and keeps its place in the node handle alone, without
    // recursion, so deep nesting costs no stack.
    ReadTally tally;
    pugi::xml_node node = doc.first_child();
    while (node) {
        switch (node.type()) {
            case pugi::node_element:
                ++tally.elements;
                tally.checksum += Touch(node.name());
                for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
                    ++tally.attributes;
                    tally.checksum += Touch(a.name()) + Touch(a.value());
                }
                break;
            case pugi::node_pcdata:
            // Plain text and CDATA both count as texts. Other node types add nothing, but the walk
            // still passes through them to what follows.
            case pugi::node_cdata:
                ++tally.texts;
                tally.checksum += Touch(node.value());
                break;
            default:
                break;
        }
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Climbs until a node has a sibling. In <r><a><b/></a><c/></r>, b has none, so its parent
        // a is tried and leads to c. From c the climb passes r and the document, whose parent is
        // an empty handle, and that ends both loops.
        while (node && !node.next_sibling())
            node = node.parent();
        if (node) node = node.next_sibling();
    }
    return tally;
}

// Takes the text instead of an Input, so that the scale rows can pass a generated string that has
// no corpus entry.
void PugiParse(benchmark::State& state, const std::string& text, bool read) {
    ReadTally tally;
    for (auto _ : state) {
        pugi::xml_document doc;
        // load_buffer works on a private copy of the text, so the same input serves every round
        // and the copying is part of the measured time.
        const pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size());
        if (!result) {
            state.SkipWithError(result.description());
            // SkipWithError only marks the row as failed; a range-for loop has to be left
            // explicitly.
            break;
        }
        // The tally is replaced each round, not added to, so the counters describe one pass over
        // the document however many rounds run.
        if (read) tally = PugiRead(doc);
        benchmark::DoNotOptimize(doc.first_child().internal_object());
    }
    CountInputBytes(state, text.size());
    if (read) ReportTally(state, tally);
}

// save delivers its output in pieces, so write appends. PugiPrint creates a new writer each round,
// which makes the growth of the string part of the measured time.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};

// Prints a parsed document to memory, indented with four spaces like quillon or compact; no
// declaration is added, since quillon prints only what the tree holds.
void PugiPrint(benchmark::State& state, const Input& in, bool compact) {
    // The document is parsed once, before the loop, so only printing is timed.
    pugi::xml_document doc;
    if (!doc.load_buffer(in.text.data(), in.text.size())) {
        state.SkipWithError("pugixml cannot parse the input");
        return;
    }
    // With format_raw the indent string passed to save has no effect, so one call serves both
    // layouts.
    const unsigned flags =
        (compact ? pugi::format_raw : pugi::format_indent) | pugi::format_no_declaration;
    size_t printed = 0;
    for (auto _ : state) {
        StringWriter writer;
        doc.save(writer, "    ", flags, pugi::encoding_utf8);
        printed = writer.out.size();
        benchmark::DoNotOptimize(writer.out.data());
    }
    // Speed is given per input byte, not per printed byte. The printed size differs between
    // compact and indented output and has its own counter.
    CountInputBytes(state, in.text.size());
    state.counters["printed_bytes"] = static_cast<double>(printed);
}

// Saves the parsed document to path each round, indented with four spaces and without a
// declaration, as quillon saves it: through save_file or, with stream set, through a FILE*
// writer on a file the round opens and closes.
void PugiSave(benchmark::State& state, const Input& in, const std::string& path, bool stream) {
    // As in PugiPrint, the parse is outside the timing; a round consists of writing the file,
    // including opening and closing it.
    pugi::xml_document doc;
    if (!doc.load_buffer(in.text.data(), in.text.size())) {
        state.SkipWithError("pugixml cannot parse the input");
        return;
    }
    const unsigned flags = pugi::format_indent | pugi::format_no_declaration;
    for (auto _ : state) {
        bool saved;
        if (stream) {
            // Mode "w" truncates the file, so each round writes the whole document over the
            // previous round's output.
            std::FILE* file = std::fopen(path.c_str(), "w");
            if (!file) {
                state.SkipWithError("cannot open the file to save into");
                return;
            }
            // The writer only borrows the FILE*, so the round has to close it itself.
            pugi::xml_writer_file writer(file);
            doc.save(writer, "    ", flags, pugi::encoding_utf8);
            // fclose flushes what stdio still buffers, so a write that fails only at that point is
            // seen through its result.
            saved = std::fclose(file) == 0;
        } else {
            saved = doc.save_file(path.c_str(), "    ", flags, pugi::encoding_utf8);
        }
        if (!saved) {
            state.SkipWithError("the save failed");
            return;
        }
    }
    CountInputBytes(state, in.text.size());
}

// ---- RapidXML ------------------------------------------------------------------------------

ReadTally RapidRead(const rapidxml::xml_document<>& doc) {
    ReadTally tally;
    const rapidxml::xml_node<>* node = doc.first_node();
    while (node) {
        switch (node->type()) {
            case rapidxml::node_element:
                ++tally.elements;
                tally.checksum += Touch(node->name());
                for (const rapidxml::xml_attribute<>* a = node->first_attribute(); a;
                     a = a->next_attribute()) {
                    ++tally.attributes;
                    tally.checksum += Touch(a->name()) + Touch(a->value());
                }
                break;
            // parse<0> also stores an element's first text as the value of the element itself.
            // Only data nodes are read here, so that text is not counted twice.
            case rapidxml::node_data:
            case rapidxml::node_cdata:
                ++tally.texts;
                tally.checksum += Touch(node->value());
                break;
            default:
                break;
        }
        if (node->first_node()) {
            node = node->first_node();
            continue;
        }
        // The document itself has no siblings to ask for (RapidXML needs a parent for that).
        while (node != &doc && !node->next_sibling())
            node = node->parent();
        // The climb stops either at a node with a sibling or at the document, and the latter ends
        // the walk. For <r><a/></r> it goes from a to r to the document, and node becomes null.
        node = node == &doc ? nullptr : node->next_sibling();
    }
    return tally;
}

void RapidParse(benchmark::State& state, const Input& in, bool read) {
    ReadTally tally;
    for (auto _ : state) {
        // RapidXML parses in place, so each round parses its own copy.
        std::vector<char> copy(in.text.size() + 1);
        std::memcpy(copy.data(), in.text.data(), in.text.size());
        // parse<0> is given no length; the zero byte is what tells it where the text ends.
        copy.back() = 0;
        // The nodes point into copy instead of owning their strings, so copy must outlive the
        // document. Declared later, doc is destroyed first. The object embeds a large memory pool,
        // which the heap allocation keeps off the stack.
        auto doc = std::make_unique<rapidxml::xml_document<>>();
        try {
            doc->parse<0>(copy.data());
        } catch (const rapidxml::parse_error& error) {
            state.SkipWithError(error.what());
            break;
        }
        if (read) tally = RapidRead(*doc);
        benchmark::DoNotOptimize(doc->first_node());
    }
    CountInputBytes(state, in.text.size());
    if (read) ReportTally(state, tally);
}

// ---- libxml2 -------------------------------------------------------------------------------

ReadTally Xml2Read(const xmlDoc* doc) {
    ReadTally tally;
    const xmlNode* node = doc->children;
    while (node) {
        switch (node->type) {
            case XML_ELEMENT_NODE:
                ++tally.elements;
                tally.checksum += Touch(node->name);
                // libxml2 keeps namespace declarations in the element's nsDef list, not among its
                // properties, so xmlns attributes are not part of this count.
                for (const xmlAttr* a = node->properties; a; a = a->next) {
                    ++tally.attributes;
                    tally.checksum += Touch(a->name);
                    // The value is the attribute's text child.
                    if (a->children) tally.checksum += Touch(a->children->content);
                }
                break;
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                ++tally.texts;
                tally.checksum += Touch(node->content);
                break;
            default:
                break;
        }
        // An entity reference's children belong to the entity's declaration; stay out.
        if (node->type == XML_ELEMENT_NODE && node->children) {
            node = node->children;
            continue;
        }
        while (node && !node->next) {
            node = node->parent;
            // The parent of a top-level node is the xmlDoc itself, reached through an xmlNode
            // pointer. Only the leading fields that both structs share may be read from it, so the
            // walk ends here.
            if (node && node->type == XML_DOCUMENT_NODE) node = nullptr;
        }
        if (node) node = node->next;
    }
    return tally;
}

void Xml2Parse(benchmark::State& state, const Input& in, bool read) {
    ReadTally tally;
    for (auto _ : state) {
        // With no encoding given, libxml2 works it out from the document; "input.xml" only names
        // the document and no such file is opened.
        xmlDoc* doc = xmlReadMemory(in.text.data(), static_cast<int>(in.text.size()), "input.xml",
                                    nullptr, XML_PARSE_NONET);
        if (!doc) {
            state.SkipWithError("libxml2 cannot parse the input");
            break;
        }
        if (read) tally = Xml2Read(doc);
        // The tree has to stay alive until Xml2Read is done. The failure branch above has no
        // document to free.
        xmlFreeDoc(doc);
    }
    CountInputBytes(state, in.text.size());
    if (read) ReportTally(state, tally);
}

// ---- expat ---------------------------------------------------------------------------------

void XMLCALL ExpatNoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL ExpatNoEnd(void*, const XML_Char*) {}
void XMLCALL ExpatNoText(void*, const XML_Char*, int) {}

void XMLCALL ExpatReadStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    ReadTally* tally = static_cast<ReadTally*>(data);
    ++tally->elements;
    tally->checksum += Touch(name);
    // The array alternates names and values and ends with a null name: {"id", "7", "lang", "en",
    // null} gives two attributes in two steps.
    for (const XML_Char** a = attributes; *a; a += 2) {
        ++tally->attributes;
        tally->checksum += Touch(a[0]) + Touch(a[1]);
    }
}
void XMLCALL ExpatReadText(void* data, const XML_Char* text, int length) {
    ReadTally* tally = static_cast<ReadTally*>(data);
    // expat may deliver one run of text in several calls, for instance around line breaks and
    // references, so this counts calls and can exceed the number of text nodes a tree parser
    // reports.
    ++tally->texts;
    // The text is not zero-terminated; length alone says how many bytes belong to it.
    if (length > 0) tally->checksum += Touch(text);
}

void ExpatParse(benchmark::State& state, const Input& in, bool read) {
    ReadTally tally;
    for (auto _ : state) {
        // The handlers add to this tally through the user data pointer, so it starts anew each
        // round; a shared one would grow with the number of rounds.
        ReadTally round;
        XML_Parser parser = XML_ParserCreate(nullptr);
        if (read) {
            XML_SetUserData(parser, &round);
            XML_SetElementHandler(parser, ExpatReadStart, ExpatNoEnd);
            XML_SetCharacterDataHandler(parser, ExpatReadText);
        } else {
            // Even empty handlers make expat prepare and deliver names, attributes and text, so
            // the callback cost is part of the parse rows.
            XML_SetElementHandler(parser, ExpatNoStart, ExpatNoEnd);
            XML_SetCharacterDataHandler(parser, ExpatNoText);
        }
        // The final argument 1 marks this buffer as the last, so a document that ends too early is
        // reported as an error.
        const XML_Status status =
            XML_Parse(parser, in.text.data(), static_cast<int>(in.text.size()), 1);
        if (status != XML_STATUS_OK) {
            // The error code is held by the parser, so it must be fetched before the parser is
            // freed.
            state.SkipWithError(XML_ErrorString(XML_GetErrorCode(parser)));
            XML_ParserFree(parser);
            break;
        }
        XML_ParserFree(parser);
        tally = round;
    }
    CountInputBytes(state, in.text.size());
    if (read) ReportTally(state, tally);
}

// ---- registration --------------------------------------------------------------------------

void RegisterPeers(const std::vector<const Input*>& corpus) {
    xmlInitParser();
    for (const Input* input : corpus) {
        // The floor is registered once per input under "parse" only, as it has no tree to read.
        AddRow("parse", "memchr-floor", input, Floor);
        for (bool read : {false, true}) {
            const char* mode = read ? "read" : "parse";
            AddRow(mode, "pugixml", input, [read](benchmark::State& state, const Input& in) {
                PugiParse(state, in.text, read);
            });
            AddRow(mode, "rapidxml", input, [read](benchmark::State& state, const Input& in) {
                RapidParse(state, in, read);
            });
            AddRow(mode, "libxml2", input, [read](benchmark::State& state, const Input& in) {
                Xml2Parse(state, in, read);
            });
            AddRow(mode, "expat", input, [read](benchmark::State& state, const Input& in) {
                ExpatParse(state, in, read);
            });
        }
        AddRow("print-compact", "pugixml", input,
               [](benchmark::State& state, const Input& in) { PugiPrint(state, in, true); });
        AddRow("print-indented", "pugixml", input,
               [](benchmark::State& state, const Input& in) { PugiPrint(state, in, false); });
        for (bool stream : {false, true}) {
            // The path is fixed at registration, and SavePath also records it for removal at the
            // end of main. Different library names keep the two variants from writing to the same
            // file. The row captures the path by value because this variable is gone when the row
            // runs.
            const std::string path = SavePath(stream ? "pugixml-stream" : "pugixml", *input);
            AddRow(stream ? "save-file-stream" : "save-file", "pugixml", input,
                   [path, stream](benchmark::State& state, const Input& in) {
                       PugiSave(state, in, path, stream);
                   });
        }
    }

    // The same scaling inputs as quillon's, for reference.
    for (size_t bytes : {size_t{1} << 10, size_t{1} << 20, size_t{100} << 20}) {
        // 1 << 10 bytes is below the limit and becomes "1KB"; 1 << 20 is not and becomes "1MB";
        // 100 << 20 becomes "100MB".
        const std::string size = bytes < (1 << 20) ? std::to_string(bytes >> 10) + "KB"
                                                   : std::to_string(bytes >> 20) + "MB";
        // The records are generated when the row runs, before the timed loop starts, so no 100 MB
        // string is held from registration on.
        benchmark::RegisterBenchmark(
            ("scale/parse/pugixml/records-" + size).c_str(),
            [bytes](benchmark::State& state) { PugiParse(state, RecordsOfSize(bytes), false); })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
}

// This initialiser runs before main and puts RegisterPeers on the list that RegisterSuites later
// walks, so linking the file is enough to add its rows.
const bool registered = AddSuite(RegisterPeers);

}  // namespace
}  // namespace bench
