// The path rule on any text, against a model of it: a relative path of at
// most 200 bytes whose every component (between "/" or "\") is a name Windows
// keeps as written: not empty, not "." or "..", not ending in "." or " ", no
// control character (C0, DEL, or C1 as UTF-8), none of " * : < > ? |.
// Properties: the rule accepts exactly what the model accepts; an accepted
// path comes back with "\" for every separator, and the rule accepts its own
// result unchanged.
#include "fuzz_support.h"
#include "storage.h"

#include <string_view>

using namespace quorl;
using quorl::fuzz::check;

namespace {

bool model_component(std::string_view c) {
    if (c.empty() || c == "." || c == ".." || c.back() == '.' || c.back() == ' ') return false;
    for (size_t i = 0; i < c.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(c[i]);
        if (b < 0x20 || b == 0x7F) return false;
        if (b == 0xC2 && i + 1 < c.size() && (static_cast<unsigned char>(c[i + 1]) & 0xE0) == 0x80) return false;
        if (std::string_view("\"*:<>?|").find(static_cast<char>(b)) != std::string_view::npos) return false;
    }
    return true;
}

bool model_accepts(std::string_view path) {
    if (path.empty() || path.size() > 200) return false;
    size_t start = 0;
    for (;;) {
        size_t sep = path.find_first_of("/\\", start);
        if (!model_component(path.substr(start, sep == std::string_view::npos ? sep : sep - start))) return false;
        if (sep == std::string_view::npos) return true;
        start = sep + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::host();
    rt::Str path = fuzz::str_of(data, size);
    rt::Result<String> rebuilt = mod_relative_path(path);
    check(static_cast<bool>(rebuilt) == model_accepts(path));
    if (!rebuilt) {
        check(rebuilt.error().kind == rt::ErrorKind::InvalidArgument);
        return 0;
    }
    std::string want(path);
    for (char& c : want)
        if (c == '/') c = '\\';
    check(rebuilt->view() == want);
    rt::Result<String> again = mod_relative_path(rebuilt->view());
    check(again && again->view() == rebuilt->view());
    return 0;
}
