// Fuzzes the .conf reader: any input must parse or fail with the library's Exception, and
// whatever a lenient parse stored must survive save and a strict parse unchanged in type.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/Logger.h"
#include "api/SettingsStore.h"
#include "base/Exception.h"
#include "settings/PropertyDescriptor.h"
#include "io/ConfParser.h"

using namespace Nuvela;

namespace {

struct NullLogger : Abstract::Logger {
    void setStage(int) override {}
    void log(const String& text, int kind) override {
        if (kind != LOG_ERROR || text.empty()) std::abort();
    }
    void progress(float) override {}
};

// A file in a private temporary folder: the saver writes a temporary name beside it and
// renames, so the path must name a real folder.
struct ScratchFile {
    std::string path;
    ScratchFile(const std::string& folder, const char* name) : path(folder + "/" + name) {}
    void fill(const std::uint8_t* data, std::size_t size) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
    }
};

ScratchFile* input;
ScratchFile* saved;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PropertyDescriptor::registerBuiltins(true);
    char folder[] = "/tmp/nuvela-conf-fuzz-XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    input = new ScratchFile(folder, "input.conf");
    saved = new ScratchFile(folder, "saved.conf");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    input->fill(data, size);

    // Strict parse: stops at the first bad line.
    {
        SettingsStore store;
        try {
            ConfParser().parseFile(String(input->path), &store, 0, nullptr);
        } catch (const Exception& e) {
            if (e.getCode() != Exception::CODE_STOP || e.getMessage().empty()) std::abort();
        }
    }

    // Lenient parse, then the stored values must round-trip through save.
    SettingsStore store;
    NullLogger logger;
    try {
        ConfParser().parseFile(String(input->path), &store, ConfParser::SKIP_BAD_LINES, &logger);
    } catch (const Exception& e) {
        // Only an oversized file ends a lenient parse.
        if (size <= ConfParser::MAX_FILE_BYTES) std::abort();
        return 0;
    }
    ConfParser().save(&store, String(saved->path));
    SettingsStore reread;
    try {
        ConfParser().parseFile(String(saved->path), &reread, 0, nullptr);
    } catch (const Exception& e) {
        std::fprintf(stderr, "saved settings do not read back: %s\n", e.what());
        std::abort();
    }
    for (int i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        const PropertyDescriptor* d = PropertyDescriptor::getNth(i);
        PropertyValue a = store.get(d->id), b = reread.get(d->id);
        if (a.getType() != b.getType()) std::abort();
        if (d->type == PropertyValue::TYPE_INT && a.getInt() != b.getInt()) std::abort();
        if (d->type == PropertyValue::TYPE_BOOL && a.getBool() != b.getBool()) std::abort();
        // Text that the code page would not encode back unchanged is left out of the check.
        if (d->type == PropertyValue::TYPE_STRING && String(a.getString().toNarrow()) == a.getString() &&
            a.getString() != b.getString()) {
            std::abort();
        }
    }
    return 0;
}
