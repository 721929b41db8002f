// The five predefined entities, used for decoding references and for escaping on output.
#ifndef QUILLON_CORE_ENTITIES_H
#define QUILLON_CORE_ENTITIES_H

namespace quillon {
namespace detail {

struct EntityEntry {
    const char* name;
    int length;
    char value;
};

inline constexpr int kEntityCount = 5;
inline constexpr EntityEntry kEntities[kEntityCount] = {
    {"quot", 4, '"'}, {"amp", 3, '&'}, {"apos", 4, '\''}, {"lt", 2, '<'}, {"gt", 2, '>'}};

// Every entity's character is below this value, so a byte at or above it never needs escaping.
inline constexpr int kEscapableLimit = 64;

// The rows of kEntities found by one lookup instead of a walk over the table: the row whose
// character a byte is (for escaping), and the rows whose name begins with a byte, in table
// order (for decoding; "amp" and "apos" share their initial).
struct EntityIndex {
    signed char forCharacter[kEscapableLimit];
    signed char forInitial[256];
    signed char nextWithInitial[kEntityCount];

    constexpr EntityIndex() : forCharacter(), forInitial(), nextWithInitial() {
        for (signed char& row : forCharacter)
            row = -1;
        for (signed char& row : forInitial)
            row = -1;
        // Backwards, so that each chain of a shared initial runs in table order.
        for (int i = kEntityCount - 1; i >= 0; --i) {
            forCharacter[static_cast<unsigned char>(kEntities[i].value)] =
                static_cast<signed char>(i);
            const unsigned char initial = static_cast<unsigned char>(kEntities[i].name[0]);
            nextWithInitial[i] = forInitial[initial];
            forInitial[initial] = static_cast<signed char>(i);
        }
    }
};

inline constexpr EntityIndex kEntityIndex{};

}  // namespace detail
}  // namespace quillon

#endif  // QUILLON_CORE_ENTITIES_H
