// Fuzz target: a strict parse from memory, which checks the document as it builds the tree,
// and a strict parse from a seekable stream, which checks the whole document before building
// it, give the same result: the same error (code, line, column, offset and text) or the same
// tree.
//
// Input: byte 0 picks the settings (bit 0: entities off, bit 1: white space collapsed, bit 2:
// attribute defaults applied), the rest is the document text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "quillon.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool entities = !(data[0] & 1);
    const Whitespace whitespace = (data[0] & 2) ? WHITESPACE_COLLAPSE : WHITESPACE_KEEP;
    const bool defaults = data[0] & 4;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    XMLDocument fromMemory(entities, whitespace);
    fromMemory.SetStrict(true);
    fromMemory.SetAttributeDefaults(defaults);
    const XMLError memoryError = fromMemory.Parse(text, length);

    std::string copy(text, length);
    FILE* stream = fmemopen(&copy[0], copy.size(), "rb");
    if (!stream) return 0;
    XMLDocument fromStream(entities, whitespace);
    fromStream.SetStrict(true);
    fromStream.SetAttributeDefaults(defaults);
    const XMLError streamError = fromStream.LoadFile(stream);
    std::fclose(stream);

    fuzz::Check(memoryError == streamError, "the error codes differ", fromMemory.ErrorStr());
    if (memoryError != XML_SUCCESS) {
        fuzz::Check(fromMemory.ErrorLine() == fromStream.ErrorLine() &&
                        fromMemory.ErrorColumn() == fromStream.ErrorColumn() &&
                        fromMemory.ErrorOffset() == fromStream.ErrorOffset(),
                    "the error positions differ", fromMemory.ErrorStr());
        fuzz::Check(std::string(fromMemory.ErrorStr()) == fromStream.ErrorStr(),
                    "the error texts differ", fromStream.ErrorStr());
        return 0;
    }
    const std::string difference = fuzz::TreeDifference(&fromMemory, &fromStream);
    fuzz::Check(difference.empty(), "the trees differ", difference);
    return 0;
}
