// The edit command: update, delete, insert, append and rename the nodes XPath expressions select.
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cli.h"
#include "output_target.h"

namespace quillon::cli {

namespace {

const char kEditHelp[] =
    "Usage: quillon edit [--strict] [-o OUT | --in-place] EDIT... FILE\n"
    "Apply the edits to FILE (\"-\" for the standard input), in the order given, and print the\n"
    "document. Each EXPR is an XPath 1.0 expression selecting the nodes to edit; after an\n"
    "insertion, $prev holds the nodes it made.\n"
    "\n"
    "  -u, --update EXPR -v VALUE          set the text of each element (its content becomes\n"
    "                                      VALUE), or the value of each attribute or text\n"
    "  -u, --update EXPR -x VEXPR          the same with the string of VEXPR, evaluated with\n"
    "                                      each node as the context node\n"
    "  -d, --delete EXPR                   delete each node or attribute\n"
    "  -i, --insert EXPR -t TYPE -n NAME [-v VALUE]\n"
    "                                      insert before each node a new node: TYPE elem\n"
    "                                      (element NAME with text VALUE), text (VALUE), or attr\n"
    "                                      (attribute NAME=VALUE on the node itself)\n"
    "  -a, --append EXPR -t TYPE -n NAME [-v VALUE]\n"
    "                                      the same, after each node\n"
    "  -s, --subnode EXPR -t TYPE -n NAME [-v VALUE]\n"
    "                                      the same, as the last child of each node\n"
    "  -r, --rename EXPR -v NAME           rename each element or attribute\n"
    "  --strict                            refuse a FILE that is not well-formed XML 1.0\n"
    "  -o, --output OUT                    write to OUT instead of the standard output; OUT is\n"
    "                                      replaced only once complete\n"
    "  --in-place, -L                      replace FILE itself, only once the new text is\n"
    "                                      complete\n"
    "  -h, --help                          show this help\n"
    "\n"
    "Exit status: 0 when done (also when an EXPR selects nothing), 1 when FILE is not well\n"
    "formed (nothing is written), 2 for a usage error, a bad EXPR, or a file that cannot be\n"
    "read or written.\n";

enum class Action { kUpdate, kDelete, kInsert, kAppend, kSubnode, kRename };
enum class NodeType { kNone, kElement, kText, kAttribute };

struct Edit {
    Action action;
    const char* text = nullptr;  // the expression as given
    XMLXPath expression;
    NodeType type = NodeType::kNone;
    const char* name = nullptr;
    const char* value = nullptr;
    const char* valueText = nullptr;  // -x: an expression that computes the value per node
    XMLXPath valueExpression;
};

struct EditOptions {
    std::deque<Edit> edits;  // not a vector: an XMLXPath does not move
    bool inPlace = false;
    bool strict = false;
    const char* output = nullptr;
    const char* input = nullptr;
};

bool NeedsType(Action action) {
    return action == Action::kInsert || action == Action::kAppend || action == Action::kSubnode;
}

const char* ActionFlag(Action action) {
    switch (action) {
        case Action::kUpdate:
            return "-u";
        case Action::kDelete:
            return "-d";
        case Action::kInsert:
            return "-i";
        case Action::kAppend:
            return "-a";
        case Action::kSubnode:
            return "-s";
        case Action::kRename:
            return "-r";
    }
    return "";
}

// Checks that every edit has what its action needs, and compiles its expression.
bool CheckEdits(EditOptions* options, ArgReader* args) {
    if (options->edits.empty()) {
        args->Reject("no edit given");
        return false;
    }
    for (Edit& edit : options->edits) {
        const char* flag = ActionFlag(edit.action);
        const bool needsValue = edit.action == Action::kUpdate || edit.action == Action::kRename;
        if (edit.valueText && edit.action != Action::kUpdate) args->Reject("-x goes with -u only");
        if (edit.valueText && edit.value) args->Reject("-u takes -v or -x, not both");
        if (needsValue && !edit.value && !edit.valueText) args->Reject("%s needs -v", flag);
        if (NeedsType(edit.action)) {
            if (edit.type == NodeType::kNone) args->Reject("%s needs -t elem, text or attr", flag);
            if (!edit.name && edit.type != NodeType::kText) args->Reject("%s needs -n", flag);
        } else if (edit.type != NodeType::kNone || edit.name) {
            args->Reject("-t and -n go with -i, -a and -s only");
        }
        if (args->Failed()) return false;
        if (!edit.expression.Compile(edit.text)) {
            Complain("edit: bad EXPR '%s': %s (at character %d)", edit.text,
                     edit.expression.ErrorMessage(), edit.expression.ErrorOffset() + 1);
            return false;
        }
        if (edit.valueText && !edit.valueExpression.Compile(edit.valueText)) {
            Complain("edit: bad EXPR '%s': %s (at character %d)", edit.valueText,
                     edit.valueExpression.ErrorMessage(), edit.valueExpression.ErrorOffset() + 1);
            return false;
        }
    }
    return true;
}

// True when the command goes on; false when it ends here with *exitCode (help, usage error).
bool ReadOptions(int argc, char** argv, EditOptions* options, int* exitCode) {
    ArgReader args("edit", argc, argv);
    struct Named {
        const char* shortFlag;
        const char* longFlag;
        Action action;
    };
    static const Named kActions[] = {
        {"-u", "--update", Action::kUpdate},   {"-d", "--delete", Action::kDelete},
        {"-i", "--insert", Action::kInsert},   {"-a", "--append", Action::kAppend},
        {"-s", "--subnode", Action::kSubnode}, {"-r", "--rename", Action::kRename},
    };
    *exitCode = kExitTrouble;
    while (args.NextOption()) {
        const char* value = nullptr;
        if (args.Is("--help") || args.Is("-h")) {
            std::fputs(kEditHelp, stdout);
            *exitCode = kExitSuccess;
            return false;
        }
        bool isAction = false;
        for (const Named& named : kActions) {
            if (args.IsValued(named.shortFlag, &value) || args.IsValued(named.longFlag, &value)) {
                isAction = true;
                if (value) {
                    options->edits.emplace_back();
                    options->edits.back().action = named.action;
                    options->edits.back().text = value;
                }
                break;
            }
        }
        if (isAction) continue;
        Edit* last = options->edits.empty() ? nullptr : &options->edits.back();
        if (args.Is("--in-place") || args.Is("-L")) {
            options->inPlace = true;
        } else if (args.Is("--strict")) {
            options->strict = true;
        } else if (args.IsValued("-o", &value) || args.IsValued("--output", &value)) {
            options->output = value;
        } else if (args.IsValued("-v", &value) || args.IsValued("--value", &value)) {
            if (!last)
                args.Reject("-v must follow an edit");
            else if (value)
                last->value = value;
        } else if (args.IsValued("-x", &value) || args.IsValued("--expr", &value)) {
            if (!last)
                args.Reject("-x must follow an edit");
            else if (value)
                last->valueText = value;
        } else if (args.IsValued("-n", &value) || args.IsValued("--name", &value)) {
            if (!last)
                args.Reject("-n must follow an edit");
            else if (value)
                last->name = value;
        } else if (args.IsValued("-t", &value) || args.IsValued("--type", &value)) {
            if (!last) {
                args.Reject("-t must follow an edit");
            } else if (value) {
                if (std::strcmp(value, "elem") == 0)
                    last->type = NodeType::kElement;
                else if (std::strcmp(value, "text") == 0)
                    last->type = NodeType::kText;
                else if (std::strcmp(value, "attr") == 0)
                    last->type = NodeType::kAttribute;
                else
                    args.Reject("-t wants elem, text or attr, not '%s'", value);
            }
        } else {
            args.RejectCurrent();
        }
    }
    if (args.Failed()) return false;
    options->input = args.OneInput();
    args.CheckInPlace(options->inPlace, options->output, options->input);
    if (args.Failed()) return false;
    return CheckEdits(options, &args);
}

// The tree belongs to this command, which holds the document without const; the items that
// XPath hands back point into it.
XMLNode* Mutable(const XMLNode* node) {
    return const_cast<XMLNode*>(node);
}
XMLElement* MutableElement(const XMLNode* node) {
    return const_cast<XMLElement*>(node->ToElement());
}

// Sets an attribute's name, keeping its place among the element's attributes.
void RenameAttribute(XMLElement* element, const XMLAttribute* attribute, const char* name) {
    std::vector<std::pair<std::string, std::string>> attributes;
    for (const XMLAttribute* a = element->AttributeList(); a; a = a->NextAttribute())
        attributes.emplace_back(a == attribute ? name : a->Name(), a->Value());
    while (element->AttributeList())
        element->DeleteAttribute(element->AttributeList()->Name());
    for (const auto& [key, value] : attributes)
        element->SetAttribute(key.c_str(), value.c_str());
}

// Whether an ancestor of item (or, for an attribute, its element) is among the items.
bool InsideAnother(const XMLXPathItem& item, const std::unordered_set<const XMLNode*>& nodes) {
    for (const XMLNode* up = item.attribute ? item.node : item.node->ParentNode(); up;
         up = up->ParentNode())
        if (nodes.count(up)) return true;
    return false;
}

// Makes the node an insertion adds: an element with text, or a text.
XMLNode* MakeNode(XMLDocument* document, const Edit& edit) {
    if (edit.type == NodeType::kText) return document->NewText(edit.value ? edit.value : "");
    XMLElement* element = document->NewElement(edit.name);
    if (edit.value && *edit.value) element->InsertEndChild(document->NewText(edit.value));
    return element;
}

// Applies one edit to every node its expression selects; the nodes made go into made.
bool Apply(XMLDocument* document, Edit& edit, std::vector<XMLXPathItem>* made, const char* file) {
    XMLXPathResult result;
    if (!edit.expression.Evaluate(document, &result)) {
        Complain("edit: %s: %s", DisplayName(file), result.ErrorMessage());
        return false;
    }
    if (result.Type() != XPATH_NODE_SET) {
        Complain("edit: %s: '%s' gives a %s, not nodes", DisplayName(file), edit.text,
                 result.Type() == XPATH_NUMBER   ? "number"
                 : result.Type() == XPATH_STRING ? "string"
                                                 : "boolean");
        return false;
    }
    std::vector<XMLXPathItem> items;
    for (int i = 0; i < result.Count(); ++i)
        items.push_back(result.Item(i));
    // $prev holds what the edit just before made; nodes that this edit may delete go from it.
    made->clear();
    if (edit.action == Action::kDelete) {
        // A node inside another that goes too goes with it.
        std::unordered_set<const XMLNode*> nodes;
        for (const XMLXPathItem& item : items)
            if (!item.attribute) nodes.insert(item.node);
        for (const XMLXPathItem& item : items) {
            if (InsideAnother(item, nodes)) continue;
            if (item.attribute) {
                MutableElement(item.node)->DeleteAttribute(item.attribute->Name());
            } else if (XMLNode* parent = Mutable(item.node->ParentNode())) {
                parent->DeleteChild(Mutable(item.node));
            }
        }
        return true;
    }
    for (const XMLXPathItem& item : items) {
        XMLNode* node = Mutable(item.node);
        switch (edit.action) {
            case Action::kUpdate: {
                // -x computes the value from the node as it was before the change.
                std::string computed;
                if (edit.valueText) {
                    XMLXPathResult value;
                    if (!edit.valueExpression.Evaluate(item, &value)) {
                        Complain("edit: %s: %s", DisplayName(file), value.ErrorMessage());
                        return false;
                    }
                    computed = value.StringValue();
                }
                const char* text = edit.valueText ? computed.c_str() : edit.value;
                if (item.attribute) {
                    MutableElement(node)->SetAttribute(item.attribute->Name(), text);
                } else if (node->ToElement()) {
                    node->DeleteChildren();
                    if (*text) node->InsertEndChild(document->NewText(text));
                } else if (!node->ToDocument()) {
                    node->SetValue(text);
                }
                break;
            }
            case Action::kRename:
                if (item.attribute)
                    RenameAttribute(MutableElement(node), item.attribute, edit.value);
                else if (XMLElement* element = node->ToElement())
                    element->SetName(edit.value);
                break;
            case Action::kInsert:
            case Action::kAppend:
            case Action::kSubnode: {
                if (item.attribute) break;
                if (edit.type == NodeType::kAttribute) {
                    if (XMLElement* element = node->ToElement()) {
                        element->SetAttribute(edit.name, edit.value ? edit.value : "");
                        made->push_back(XMLXPathItem{element, element->FindAttribute(edit.name)});
                    }
                    break;
                }
                XMLNode* parent = edit.action == Action::kSubnode ? node : node->ParentNode();
                if (!parent ||
                    (edit.action == Action::kSubnode && !node->ToElement() && !node->ToDocument()))
                    break;
                XMLNode* fresh = MakeNode(document, edit);
                if (edit.action == Action::kSubnode) {
                    parent->InsertEndChild(fresh);
                } else if (edit.action == Action::kAppend) {
                    parent->InsertAfterChild(node, fresh);
                } else if (XMLNode* before = node->PreviousSiblingNode()) {
                    parent->InsertAfterChild(before, fresh);
                } else {
                    parent->InsertFirstChild(fresh);
                }
                made->push_back(XMLXPathItem{fresh, nullptr});
                break;
            }
            case Action::kDelete:
                break;
        }
    }
    return true;
}

}  // namespace

int RunEdit(int argc, char** argv) {
    EditOptions options;
    int exitCode = kExitSuccess;
    if (!ReadOptions(argc, argv, &options, &exitCode)) return exitCode;

    XMLDocument document;
    document.SetStrict(options.strict);
    switch (LoadDocument(options.input, &document)) {
        case LoadStatus::kLoaded:
            break;
        case LoadStatus::kMalformed:
            return kExitFailure;
        case LoadStatus::kUnreadable:
            return kExitTrouble;
    }
    std::vector<XMLXPathItem> made;
    for (Edit& edit : options.edits) {
        edit.expression.SetVariable("prev", made.data(), static_cast<int>(made.size()));
        if (!Apply(&document, edit, &made, options.input)) return kExitTrouble;
    }

    // Only a document that was edited opens the output, so a failure leaves every file as it was.
    const char* outputPath = options.inPlace ? options.input : options.output;
    OutputTarget target;
    if (!target.Open(outputPath ? outputPath : "-")) return kExitTrouble;
    // Written in the encoding the input was in, as format writes it.
    XMLPrinter printer;
    return FinishSave(document, document.SaveFile(target.Stream(), &printer), options.input,
                      &target);
}

}  // namespace quillon::cli
