// A small mod of which the end-to-end tests load many copies: each copy's
// name carries its index ("many_mod_{index}"), so that every copy wants a bus
// slot of its own, and each exports `ping`, answering with its argument plus
// one.
#include "events.h"
#include "link.h"
#include "mod.h"

using namespace quorl;
using rt::Status;

namespace {
// "many_mod_" and up to five digits of the index.
constinit char g_name[16] = "many_mod_";
}  // namespace

ModInfo quorl_mod_info() {
    uint32_t index = rt::mod_index();
    char digits[6];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + index % 10);
        index /= 10;
    } while (index != 0);
    size_t at = 9;
    while (n > 0) g_name[at++] = digits[--n];
    g_name[at] = 0;
    return {ModName::at_run_time(Str(g_name, at)), "0.1", "", "many copies test mod", ""};
}

ModDefinition quorl_define_mod() {
    ModDefinition def;
    def.export_fn("ping", kExportQuery, "(int) -> int + 1",
                  [](TickContext&, const BusValues& args, BusValues& results) -> Status {
                      if (args.size() != 1 || args[0].kind != ValueKind::Int)
                          return rt::RuntimeError::invalid("ping takes one integer");
                      results.push(BusValue::of_int(args[0].integer + 1));
                      return {};
                  });
    return def;
}
