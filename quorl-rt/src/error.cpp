// Display texts of the error kinds.
#include "error.h"

namespace quorl::rt {

namespace {
// Turns an error into text: the kind's number picks an entry of this table, and a second test
// decides whether the error's own message follows. The entries must stand in enum order, and the
// five that end in a colon and a space are those whose kinds carry a message.
constexpr Str kDisplay[] = {
    "not in game (no player yet)",
    "the entity no longer exists",
    "the game has no such model",
    "wrong kind of model",
    "the model is still streaming in",
    "the model did not stream in in time",
    "the game has no such weapon",
    "the ped has no inventory",
    "nothing found",
    "invalid argument: ",
    "the game refused: ",
    "not supported in this build yet: ",
    "file error: ",
    "no such mod or export (or the mod isn't running)",
    "the other mod is busy; try again",
    "failed: ",
    "not ready yet",
};
// Checks the count only; two swapped entries would still compile and give two kinds each other's
// text.
static_assert(sizeof(kDisplay) / sizeof(kDisplay[0]) == 17);

bool has_message(ErrorKind k) {
    switch (k) {
    case ErrorKind::InvalidArgument:
    case ErrorKind::GameRefused:
    case ErrorKind::Unsupported:
    case ErrorKind::FileError:
    case ErrorKind::Failed: return true;
    default: return false;
    }
}
}  // namespace

void append_display(String& out, const RuntimeError& e) {
    out.append(kDisplay[static_cast<uint8_t>(e.kind)]);
    if (has_message(e.kind)) out.append(e.message);
}

String display(const RuntimeError& e) {
    String s;
    append_display(s, e);
    return s;
}

}  // namespace quorl::rt
