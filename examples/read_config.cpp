// Reads a configuration file with typed access to attributes and element text, and reports a
// malformed file with its line, as a compiler would.
//
//   read_config [config.xml]
#include <quillon.h>

#include <cstdio>

using quillon::XMLDocument;
using quillon::XMLElement;

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "config.xml";
    XMLDocument doc;
    if (doc.LoadFile(path) != quillon::XML_SUCCESS) {
        // Compiler-style: file, line (none when the file itself could not be read) and the error's
        // name, then the whole message with its detail.
        if (doc.ErrorLine() > 0) {
            std::fprintf(stderr, "%s:%d: %s\n", path, doc.ErrorLine(), doc.ErrorName());
        } else {
            std::fprintf(stderr, "%s: %s\n", path, doc.ErrorName());
        }
        std::fprintf(stderr, "    %s\n", doc.ErrorStr());
        return 1;
    }

    const XMLElement* service = doc.FirstChildElement("service");
    if (!service) {
        std::fprintf(stderr, "%s: no <service> element\n", path);
        return 1;
    }

    // Getters with a default never fail; queries tell a missing value from a malformed one.
    const char* name = service->StringAttribute("name", "(unnamed)");
    const int version = service->IntAttribute("version", 1);
    std::printf("service %s, version %d\n", name, version);

    if (const XMLElement* listen = service->FirstChildElement("listen")) {
        unsigned port = 0;
        switch (listen->QueryUnsignedAttribute("port", &port)) {
            case quillon::XML_SUCCESS:
                break;
            case quillon::XML_NO_ATTRIBUTE:
                port = 80;
                break;
            default:
                std::fprintf(stderr, "%s:%d: port is not a number\n", path, listen->LineNumber());
                return 1;
        }
        const char* host = listen->Attribute("host");
        std::printf("listens on %s:%u, tls %s\n", host ? host : "localhost", port,
                    listen->BoolAttribute("tls") ? "on" : "off");
    }

    // Every lookup may find nothing. A handle tests each step for you: a missing element gives
    // an empty handle, whose accessors give the default.
    const quillon::XMLConstHandle config(service);
    std::printf("workers: %d\n", config.FirstChildElement("workers").IntText(1));

    if (const XMLElement* timeout = service->FirstChildElement("timeout")) {
        double seconds = 0;
        if (timeout->QueryDoubleText(&seconds) != quillon::XML_SUCCESS) {
            std::fprintf(stderr, "%s:%d: timeout is not a number\n", path, timeout->LineNumber());
            return 1;
        }
        const char* unit = timeout->Attribute("unit");
        std::printf("timeout: %g %s\n", seconds, unit ? unit : "s");
    }

    if (const quillon::XMLConstHandle database = config.FirstChildElement("database")) {
        const quillon::XMLConstHandle pool = database.FirstChildElement("pool");
        std::printf("database: %s (pool %d..%d)\n",
                    database.FirstChildElement("url").StringText("-"), pool.IntAttribute("min", 1),
                    pool.IntAttribute("max", 8));
    }
    return 0;
}
