// The read-everything walk over a quillon tree, shared by the parse and print rows.
#ifndef QUILLON_BENCH_QUILLON_WALK_H
#define QUILLON_BENCH_QUILLON_WALK_H

#include <quillon.h>

#include "suite.h"

namespace bench {

// Visits every node in document order without recursion and reads every element name,
// attribute name and value, and text; this is where lazily decoded spans get decoded.
inline ReadTally ReadEverything(const quillon::XMLDocument& doc) {
    ReadTally tally;
    const quillon::XMLNode* node = doc.FirstChildNode();
    while (node) {
        if (const quillon::XMLElement* element = node->ToElement()) {
            ++tally.elements;
            tally.checksum += Touch(element->Name());
            for (const quillon::XMLAttribute* a = element->AttributeList(); a;
                 a = a->NextAttribute()) {
                ++tally.attributes;
                tally.checksum += Touch(a->Name()) + Touch(a->Value());
            }
            if (node->FirstChildNode()) {
                node = node->FirstChildNode();
                continue;
            }
        } else if (const quillon::XMLText* text = node->ToText()) {
            ++tally.texts;
            tally.checksum += Touch(text->Value());
        }
        while (node != &doc && !node->NextSiblingNode())
            node = node->ParentNode();
        node = node == &doc ? nullptr : node->NextSiblingNode();
    }
    return tally;
}

}  // namespace bench

#endif  // QUILLON_BENCH_QUILLON_WALK_H
