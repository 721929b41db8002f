// Two ways to walk a tree: a visitor of our own that collects statistics, and a printer subclass
// that keeps chosen elements on one line while the rest of the document is indented.
//
//   custom_visitor [file.xml]
#include <quillon.h>

#include <cstdio>
#include <cstring>

namespace {

// Counts elements and attributes, and the deepest nesting; skips the inside of <secret>.
class Statistics : public quillon::XMLVisitor {
  public:
    bool VisitEnter(const quillon::XMLElement& element,
                    const quillon::XMLAttribute* attribute) override {
        ++elements;
        for (; attribute; attribute = attribute->NextAttribute())
            ++attributes;
        if (++depth > deepest) deepest = depth;
        return std::strcmp(element.Name(), "secret") != 0;  // false: do not visit the children
    }
    bool VisitExit(const quillon::XMLElement&) override {
        --depth;
        return true;
    }
    bool Visit(const quillon::XMLText& text) override {
        characters += std::strlen(text.Value());
        return true;
    }

    int elements = 0;
    int attributes = 0;
    int depth = 0;
    int deepest = 0;
    size_t characters = 0;
};

// Prints the content of every <database> element on one line; the rest stays indented.
class CompactLeaves : public quillon::XMLPrinter {
  public:
    using XMLPrinter::XMLPrinter;

  protected:
    bool CompactMode(const quillon::XMLElement& element) override {
        return std::strcmp(element.Name(), "database") == 0 || XMLPrinter::CompactMode(element);
    }
};

const char* const kSample =
    "<service name='demo'><listen port='80'/><secret><key>x</key></secret>"
    "<database><url>db</url><pool min='1'/></database></service>";

}  // namespace

int main(int argc, char** argv) {
    quillon::XMLDocument doc;
    const quillon::XMLError loaded = argc > 1 ? doc.LoadFile(argv[1]) : doc.Parse(kSample);
    if (loaded != quillon::XML_SUCCESS) {
        std::fprintf(stderr, "%s\n", doc.ErrorStr());
        return 1;
    }

    Statistics statistics;
    doc.Accept(&statistics);
    std::printf("%d elements, %d attributes, %zu characters of text, nesting %d\n",
                statistics.elements, statistics.attributes, statistics.characters,
                statistics.deepest);

    CompactLeaves printer(stdout);
    doc.Print(&printer);
    return 0;
}
