// Parsing the element paths of the select command.
#include "select_path.h"

#include <climits>
#include <cstdio>

namespace quillon::cli {

namespace {

// Reads a path left to right, keeping the position for the messages.
class PathReader {
  public:
    PathReader(const char* pathText, std::string* errorText)
        : start(pathText), p(pathText), error(errorText) {}

    // path -> ('/' step)+ ('/@' name)?
    bool ReadPath(SelectPath* path) {
        if (*p == '\0') return Fail("it is empty");
        if (*p != '/') return Fail("it must start with '/'");
        while (*p == '/') {
            ++p;
            if (*p == '@') {
                // "/@id" fails here, while "/a/@id" arrives with one step stored and sets
                // attribute to "id".
                if (path->steps.empty())
                    return Fail("an attribute needs an element step before it");
                ++p;
                if (!ReadName(&path->attribute))
                    return Fail("'@' must be followed by an attribute name");
                if (*p != '\0') return Fail("an attribute step must be the last");
                return true;
            }
            PathStep step;
            if (!ReadStep(&step)) return false;
            path->steps.push_back(step);
        }
        // A character that can't continue a step ends the loop: "/a b" fails at the space,
        // character 3.
        if (*p != '\0') return Fail(std::string("unexpected '") + *p + "'");
        return true;
    }

  private:
    // step -> (name | '*') ('[' position ']')?
    bool ReadStep(PathStep* step) {
        // The name stays empty for '*', which MatchFrom takes as matching any element.
        if (*p == '*') {
            ++p;
        } else if (!ReadName(&step->name)) {
            // Both "//a" and "/a/" count as an empty step.
            return Fail(*p == '/' || *p == '\0' ? "a step is empty"
                                                : "expected an element name or '*'");
        }
        if (*p != '[') return true;
        ++p;
        // position -> [1-9] [0-9]*
        if (*p < '1' || *p > '9') return Fail("the position in '[...]' must be a number from 1 up");
        const char* digits = p;
        long long position = 0;
        while (*p >= '0' && *p <= '9') {
            position = position * 10 + (*p - '0');
            ++p;
            // Checking after each digit keeps position within int range before the next
            // multiplication, so the long long can't overflow however long the number is.
            if (position > INT_MAX) {
                // Steps back so that the message points at the number's first digit, not the one
                // that exceeded the limit.
                p = digits;
                return Fail("the position is too large");
            }
        }
        if (*p != ']') return Fail("expected ']' after the position");
        ++p;
        step->position = static_cast<int>(position);
        return true;
    }

    // name -> NameStart NamePart*
    bool ReadName(std::string* name) {
        const char* begin = p;
        // On failure p hasn't moved, so callers can still inspect *p and report the right
        // character.
        if (!XMLUtil::IsNameStart(static_cast<unsigned char>(*p))) return false;
        ++p;
        while (XMLUtil::IsNamePart(static_cast<unsigned char>(*p)))
            ++p;
        name->assign(begin, p);
        return true;
    }

    // Reports the fault at p, counting from 1: "/a[0]" gives character 4. The position is left out
    // when p is still at the start. Always returns false, so callers can return its result
    // directly.
    bool Fail(const std::string& what) {
        char at[64];
        std::snprintf(at, sizeof at, " (at character %ld)", static_cast<long>(p - start) + 1);
        *error = what;
        if (p != start) *error += at;
        return false;
    }

    const char* start;
    const char* p;
    std::string* error;
};

}  // namespace

// After a failure, path may still hold the steps read before the fault, so use it only when this
// returns true.
bool ParseSelectPath(const char* text, SelectPath* path, std::string* error) {
    *path = SelectPath();
    return PathReader(text, error).ReadPath(path);
}

}  // namespace quillon::cli
