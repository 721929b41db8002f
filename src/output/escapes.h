// Which bytes the printer escapes, in element text and in attribute values, as one table.
#ifndef QUILLON_OUTPUT_ESCAPES_H
#define QUILLON_OUTPUT_ESCAPES_H

#include "core/entities.h"

namespace quillon {
namespace detail {

// The classes of a byte. In attribute values the five characters of the entity table are
// escaped, in element text all but the two quotes; every other byte, including each byte of a
// multi-byte UTF-8 sequence, is written as it stands. kTextEnd marks the NUL, so that one test
// per byte finds both the end of a text and the next byte to escape.
enum : unsigned char { kTextEnd = 0x01, kTextSpecial = 0x02, kAttributeSpecial = 0x04 };

// The classes to stop at: a text written unchanged, element text, an attribute value.
inline constexpr unsigned char kStopsPlain = kTextEnd;
inline constexpr unsigned char kStopsText = kTextEnd | kTextSpecial;
inline constexpr unsigned char kStopsAttribute = kTextEnd | kAttributeSpecial;

struct EscapeTable {
    unsigned char cls[256];
    constexpr EscapeTable() : cls() {
        cls[0] = kTextEnd;
        for (const EntityEntry& entity : kEntities) {
            const unsigned char ch = static_cast<unsigned char>(entity.value);
            cls[ch] = kAttributeSpecial;
            if (ch != '"' && ch != '\'') cls[ch] |= kTextSpecial;
        }
    }
};

inline constexpr EscapeTable kEscapes{};

// The reference written for each byte that can need escaping ("&amp;" for '&', ...), padded
// to a fixed width so that it is copied with one fixed-size move; empty for the other bytes.
inline constexpr int kReferenceWidth = 8;

struct Reference {
    char text[kReferenceWidth] = {};
    int length = 0;
};

struct ReferenceTable {
    Reference forCharacter[kEscapableLimit];
    constexpr ReferenceTable() : forCharacter() {
        for (const EntityEntry& entity : kEntities) {
            Reference& ref = forCharacter[static_cast<unsigned char>(entity.value)];
            ref.text[0] = '&';
            for (int i = 0; i < entity.length; ++i)
                ref.text[1 + i] = entity.name[i];
            ref.text[entity.length + 1] = ';';
            ref.length = entity.length + 2;
        }
    }
};

inline constexpr ReferenceTable kReferences{};

}  // namespace detail
}  // namespace quillon

#endif  // QUILLON_OUTPUT_ESCAPES_H
