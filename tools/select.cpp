// The select command: evaluate an XPath expression on documents and print what it gives.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cli.h"
#include "output_target.h"

namespace quillon::cli {

namespace {

const char kSelectHelp[] =
    "Usage: quillon select [--xml] [--strict] [--var NAME=VALUE]... EXPR FILE...\n"
    "Evaluate the XPath 1.0 expression EXPR on each FILE (\"-\" for the standard input) and\n"
    "print the result: for a node-set, the string-value of each node on its own line (all the\n"
    "text inside an element, an attribute's value; an empty line when there is none); for a\n"
    "number, string or boolean, its XPath string (\"3\", \"0.5\", \"NaN\", \"true\").\n"
    "\n"
    "Examples: /catalog/book[2]/title, //book[@id='b2']/title, //@id, count(//book),\n"
    "//book[price > 10]/title | //magazine/title, sum(//price) div count(//price).\n"
    "\n"
    "  --xml             print each node as XML instead (attribute values are printed as\n"
    "                    they are)\n"
    "  --var NAME=VALUE  bind $NAME to the string VALUE (any number of times)\n"
    "  --strict          refuse a FILE that is not well-formed XML 1.0\n"
    "  -h, --help        show this help\n"
    "\n"
    "Exit status: 0 when something matched or a value was computed, 1 when the node-set is\n"
    "empty, 2 for a usage error, a bad EXPR, or a FILE that cannot be read or is not well\n"
    "formed.\n";

struct SelectOptions {
    bool asXml = false;
    bool strict = false;
    // Compiled once in ReadOptions and then evaluated on each file in turn.
    XMLXPath expression;
    std::vector<std::pair<std::string, std::string>> variables;
    // These point at the strings of argv and are not copies.
    std::vector<const char*> files;
};

// True when the command goes on; false when it ends here with *exitCode (help, usage error).
bool ReadOptions(int argc, char** argv, SelectOptions* options, int* exitCode) {
    ArgReader args("select", argc, argv);
    while (args.NextOption()) {
        const char* value = nullptr;
        if (args.Is("--help") || args.Is("-h")) {
            std::fputs(kSelectHelp, stdout);
            *exitCode = kExitSuccess;
            return false;
        } else if (args.Is("--xml")) {
            options->asXml = true;
        } else if (args.Is("--strict")) {
            options->strict = true;
        } else if (args.IsValued("--var", &value)) {
            // The split is at the first "=", so "a=b=c" binds a to "b=c" and "a=" binds it to an
            // empty string. "=x" has no name and is rejected, as is a text without "=". A null
            // value was already reported by IsValued.
            const char* equals = value ? std::strchr(value, '=') : nullptr;
            if (value && (!equals || equals == value))
                args.Reject("--var wants NAME=VALUE, not '%s'", value);
            else if (value)
                options->variables.emplace_back(std::string(value, equals), equals + 1);
        } else {
            args.RejectCurrent();
        }
    }
    *exitCode = kExitTrouble;
    // Leaving here keeps a usage error to one message: Reject stays silent after the first, but
    // the Complain for a bad EXPR below would not.
    if (args.Failed()) return false;
    const auto& operands = args.Operands();
    // The first operand is EXPR and the rest are files, so fewer than two cannot work.
    if (operands.size() < 2) {
        args.Reject(operands.empty() ? "no EXPR and no FILE given" : "no FILE given");
        return false;
    }
    // Compiling before a file is opened reports a bad EXPR once, not for each file. The offset
    // counts from 0 and the message from 1, so an error at the very start is shown at character 1.
    if (!options->expression.Compile(operands[0])) {
        Complain("select: bad EXPR '%s': %s (at character %d)", operands[0],
                 options->expression.ErrorMessage(), options->expression.ErrorOffset() + 1);
        return false;
    }
    // Bound only now because a --var may stand after EXPR on the command line, and the expression
    // is not compiled until all arguments are read.
    for (const auto& [name, text] : options->variables)
        options->expression.SetVariable(name.c_str(), text.c_str());
    options->files.assign(operands.begin() + 1, operands.end());
    return true;
}

// A null text still gives a line, so the output keeps one line for each item printed this way.
void PrintLine(const char* text, FILE* out) {
    std::fputs(text ? text : "", out);
    std::fputc('\n', out);
}

void PrintItem(const XMLXPathResult& result, int i, bool asXml, FILE* out) {
    const XMLXPathItem item = result.Item(i);
    // An attribute is printed as its plain value even with --xml; only other nodes go through the
    // printer.
    if (!asXml || item.attribute) {
        PrintLine(result.ItemString(i), out);
        return;
    }
    // A fresh printer per node, so that each starts at the left margin.
    XMLPrinter printer(out);
    item.node->Accept(&printer);
    // Elements end with their own line break; text, comments and the like do not.
    if (!item.node->ToElement() && !item.node->ToDocument()) std::fputc('\n', out);
}

}  // namespace

int RunSelect(int argc, char** argv) {
    SelectOptions options;
    int exitCode = kExitSuccess;
    if (!ReadOptions(argc, argv, &options, &exitCode)) return exitCode;

    OutputTarget target;
    // Opening "-" creates no temporary file. The target serves here for its Commit, which flushes
    // the standard output and checks it for write errors.
    if (!target.Open("-")) return kExitTrouble;
    FILE* out = target.Stream();
    XMLXPathResult result;
    bool matched = false;
    bool troubled = false;
    for (const char* file : options.files) {
        // The document lives for one turn of the loop and owns the nodes that result refers to, so
        // the items have to be printed before the turn ends.
        XMLDocument document;
        document.SetStrict(options.strict);
        // A file that fails is remembered and skipped, so the remaining files are still printed.
        if (LoadDocument(file, &document) != LoadStatus::kLoaded) {
            troubled = true;
            continue;
        }
        if (!options.expression.Evaluate(&document, &result)) {
            Complain("select: %s: %s", DisplayName(file), result.ErrorMessage());
            troubled = true;
            continue;
        }
        // A computed value counts as a match whatever it is: count(//book) printing 0 or a boolean
        // printing false still gives exit status 0.
        if (result.Type() != XPATH_NODE_SET) {
            PrintLine(result.StringValue(), out);
            matched = true;
            continue;
        }
        for (int i = 0; i < result.Count(); ++i)
            PrintItem(result, i, options.asXml, out);
        // One match in one file is enough for the whole run.
        if (result.Count() > 0) matched = true;
    }
    // Commit stands first so that it runs even after trouble, and what the good files gave is
    // flushed and checked. Trouble with one file outweighs matches in others: the status is then
    // 2, not 0 or 1.
    if (!target.Commit() || troubled) return kExitTrouble;
    return matched ? kExitSuccess : kExitFailure;
}

}  // namespace quillon::cli
