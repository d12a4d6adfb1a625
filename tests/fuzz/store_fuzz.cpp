// store.txt on any text. Properties: the map read from it writes out as text
// that reads back, with no unreadable line, to the same entries in the same
// order, and writing that map again gives the same text; keys are distinct,
// not empty and never begin with "#".
#include "fuzz_support.h"
#include "storage.h"

#include <set>

using namespace quorl;
using quorl::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::host();
    size_t unreadable = 0;
    StoreMap map = parse_store(fuzz::str_of(data, size), &unreadable);
    check(unreadable <= size);

    std::set<std::string> keys;
    for (const StoreEntry& e : map.span()) {
        check(!e.key.view().empty() && e.key.view()[0] != '#');
        check(keys.insert(fuzz::text(e.key.view())).second);
    }

    String text = store_text(map.span());
    size_t unreadable_again = 0;
    StoreMap again = parse_store(text.view(), &unreadable_again);
    check(unreadable_again == 0);
    check(again.size() == map.size());
    for (size_t i = 0; i < map.size(); ++i) {
        check(again[i].key.view() == map[i].key.view());
        check(again[i].value.view() == map[i].value.view());
    }
    check(store_text(again.span()).view() == text.view());
    return 0;
}
