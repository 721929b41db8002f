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
    const char* name = service->Attribute("name");
    const int version = service->IntAttribute("version", 1);
    std::printf("service %s, version %d\n", name ? name : "(unnamed)", version);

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

    // Every lookup may find nothing: test the pointer before using it.
    const XMLElement* workers = service->FirstChildElement("workers");
    std::printf("workers: %d\n", workers ? workers->IntText(1) : 1);

    if (const XMLElement* timeout = service->FirstChildElement("timeout")) {
        double seconds = 0;
        if (timeout->QueryDoubleText(&seconds) != quillon::XML_SUCCESS) {
            std::fprintf(stderr, "%s:%d: timeout is not a number\n", path, timeout->LineNumber());
            return 1;
        }
        const char* unit = timeout->Attribute("unit");
        std::printf("timeout: %g %s\n", seconds, unit ? unit : "s");
    }

    if (const XMLElement* database = service->FirstChildElement("database")) {
        const XMLElement* url = database->FirstChildElement("url");
        const XMLElement* pool = database->FirstChildElement("pool");
        std::printf("database: %s (pool %d..%d)\n", url && url->GetText() ? url->GetText() : "-",
                    pool ? pool->IntAttribute("min", 1) : 1,
                    pool ? pool->IntAttribute("max", 8) : 8);
    }
    return 0;
}
