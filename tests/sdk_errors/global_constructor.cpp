// A global that needs a constructor when the library loads: the mod has no C
// runtime to run it, so the build refuses it, naming it.
#include "text.h"

namespace {
struct Counter {
    Counter() : presses(1) {}
    int presses;
};
}  // namespace

Counter g_press_counter;

int press_count() { return g_press_counter.presses; }
