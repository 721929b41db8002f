// A second opinion for savediff: expat's reading of a document, dumped in the form of
// savediff.h's dump of libxml2's reading with references substituted (expat expands internal
// entities and reports the others as skipped). Only the tree is dumped: no XML declaration and
// no DOCTYPE. expat reads UTF-8, UTF-16, ISO-8859-1 and US-ASCII; other texts are not read.
#ifndef QUILLON_FUZZ_SAVEDIFF_EXPAT_H
#define QUILLON_FUZZ_SAVEDIFF_EXPAT_H

#include <expat.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "savediff.h"

namespace savediff {

// Turns expat's callbacks into dump lines. Character data passes through three stages: Characters
// gathers it in run_, EndRun joins finished runs into text_, and Flush writes text_ to out_ as one
// line. Handlers that write markup call Flush first, so text keeps its place before that markup,
// while the CDATA handlers only end the run. Run does not reset these members, so an object serves
// one parse.
class ExpatDumper {
  public:
    explicit ExpatDumper(const Normal& normal) : normal_(normal) {}

    // False when expat refuses the bytes; encoding forces one (null: as the bytes say).
    bool Run(const std::string& bytes, const char* encoding, std::string* dump) {
        // A parser made without namespace processing reports names as written, prefix included, so
        // the test for "xml:space" in Start works and xmlns declarations arrive as ordinary
        // attributes.
        XML_Parser parser = XML_ParserCreate(encoding);
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, Start, End);
        XML_SetCharacterDataHandler(parser, Characters);
        XML_SetCommentHandler(parser, Comment);
        XML_SetProcessingInstructionHandler(parser, Instruction);
        XML_SetCdataSectionHandler(parser, StartCData, EndCData);
        XML_SetSkippedEntityHandler(parser, Skipped);
        XML_SetAttlistDeclHandler(parser, Attlist);
        // The final 1 marks the end of input, so a document cut short is an error rather than a
        // wait for more.
        const bool ok =
            XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
        XML_ParserFree(parser);
        // Matters after a failed parse, which can leave text pending; the dump is filled in that
        // case too.
        Flush();
        *dump = out_;
        return ok;
    }

  private:
    static ExpatDumper* Self(void* data) { return static_cast<ExpatDumper*>(data); }

    bool Preserved() const { return !preserve_.empty() && preserve_.back(); }

    // A run of character data ends, a text or a CDATA section's content: joined to the text
    // before it as the dump of libxml2's reading joins its nodes (savediff.h).
    void EndRun() {
        if (!inRun_) return;
        // Cleared before the Flush below, which calls EndRun again and must find no run open.
        inRun_ = false;
        std::string run;
        run.swap(run_);
        bool blank = true;
        for (char c : run)
            if (!IsXmlSpace(c)) blank = false;
        // Dropped per run, before joining: in x<![CDATA[y]]> <![CDATA[z]]> the space goes and,
        // without collapse, the text is "xyz". A blank CDATA run is kept here, since it may stand
        // between other text.
        if (!cdata_ && blank && normal_.dropBlankText && !Preserved()) return;
        // pendingCData_ still describes the old text_ during this Flush, so it is updated only
        // afterwards.
        if (normal_.collapse && hasText_ && cdata_ != pendingCData_) Flush();
        pendingCData_ = cdata_;
        text_ += run;
        hasText_ = true;
    }

    void Flush() {
        EndRun();
        if (!hasText_) return;
        hasText_ = false;
        std::string text;
        text.swap(text_);
        bool blank = true;
        for (char c : text)
            if (!IsXmlSpace(c)) blank = false;
        // Catches what EndRun let through: a text made up of nothing but blank CDATA.
        if (blank && normal_.dropBlankText && !Preserved()) return;
        if (normal_.collapse && !Preserved() && !pendingCData_) {
            text = Collapsed(text);
        }
        // Keeps each text on one dump line; the doubled backslash tells a literal "\n" in the text
        // from a line feed.
        std::string escaped;
        for (char c : text) {
            if (c == '\n')
                escaped += "\\n";
            else if (c == '\t')
                escaped += "\\t";
            else if (c == '\r')
                escaped += "\\r";
            else if (c == '\\')
                escaped += "\\\\";
            else
                escaped += c;
        }
        out_ += "text " + escaped + "\n";
    }

    static void Start(void* data, const XML_Char* name, const XML_Char** attributes) {
        ExpatDumper* self = Self(data);
        self->Flush();
        std::string line = std::string("(") + name;
        // Inherited from the parent unless this element has its own xml:space. The push comes
        // after Flush, so text before the tag is judged by the parent's setting.
        bool preserve = self->Preserved();
        for (const XML_Char** a = attributes; *a; a += 2) {
            std::string value = a[1];
            for (char& c : value)
                if (c == '\t' || c == '\n' || c == '\r') c = ' ';
            // Attlist has filled the set by now, since the DOCTYPE precedes the elements. A
            // tokenized "  a   b " becomes "a b".
            if (self->tokenized_.count({name, a[0]})) {
                std::string tokens;
                bool space = false;
                for (char c : value) {
                    if (c == ' ') {
                        space = true;
                        continue;
                    }
                    if (space && !tokens.empty()) tokens += ' ';
                    space = false;
                    tokens += c;
                }
                value.swap(tokens);
            }
            line += std::string(" ") + a[0] + "=\"" + value + "\"";
            if (std::string(a[0]) == "xml:space") preserve = value == "preserve";
        }
        self->out_ += line + "\n";
        self->preserve_.push_back(preserve);
    }

    static void End(void* data, const XML_Char*) {
        ExpatDumper* self = Self(data);
        // Must precede the pop, so that the element's last text is judged by its own setting.
        self->Flush();
        self->out_ += ")\n";
        self->preserve_.pop_back();
    }

    static void Characters(void* data, const XML_Char* s, int length) {
        ExpatDumper* self = Self(data);
        // Expat may deliver one text in pieces, such as "a", a line feed and "b"; judging
        // blankness by piece would lose the line feed. s is not null-terminated, hence the length.
        self->run_.append(s, static_cast<size_t>(length));
        self->inRun_ = true;
    }

    static void StartCData(void* data) {
        ExpatDumper* self = Self(data);
        self->EndRun();
        self->cdata_ = true;
    }

    static void EndCData(void* data) {
        ExpatDumper* self = Self(data);
        self->EndRun();
        self->cdata_ = false;
    }

    static void Comment(void* data, const XML_Char* s) {
        ExpatDumper* self = Self(data);
        if (self->preserve_.empty()) return;  // the dump holds the root element's tree only
        self->Flush();
        self->out_ += std::string("comment ") + s + "\n";
    }

    static void Instruction(void* data, const XML_Char* target, const XML_Char* s) {
        ExpatDumper* self = Self(data);
        if (self->preserve_.empty()) return;
        self->Flush();
        self->out_ += std::string("pi ") + target + " " + s + "\n";
    }

    static void Skipped(void* data, const XML_Char* name, int parameter) {
        ExpatDumper* self = Self(data);
        // Parameter entities belong to the DOCTYPE, which is not dumped.
        if (parameter) return;
        self->Flush();
        self->out_ += std::string("ref ") + name + "\n";
    }

    static void Attlist(void* data, const XML_Char* element, const XML_Char* name,
                        const XML_Char* type, const XML_Char*, int) {
        if (std::string(type) != "CDATA") Self(data)->tokenized_.insert({element, name});
    }

    Normal normal_;
    std::string out_;
    std::string text_;
    std::string run_;
    bool inRun_ = false;
    bool hasText_ = false;
    bool cdata_ = false;
    bool pendingCData_ = false;
    // One entry for each open element, innermost last; empty outside the root element.
    std::vector<bool> preserve_;
    // Element and attribute name pairs declared with a type other than CDATA.
    std::set<std::pair<std::string, std::string>> tokenized_;
};

}  // namespace savediff

#endif  // QUILLON_FUZZ_SAVEDIFF_EXPAT_H
