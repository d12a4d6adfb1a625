// The display texts of the error kinds: every log line and on-screen message
// that reports an error shows one of them, so each must read exactly.
#include "error.h"

#include "test_host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quorl::rt::ErrorKind;
using quorl::rt::RuntimeError;

std::string shown(const RuntimeError& e) { return std::string(quorl::rt::display(e).view()); }

TEST(ErrorDisplay, EveryKindReadsAsItsText) {
    struct Case {
        ErrorKind kind;
        const char* text;  // with the message "m" for the kinds that carry one
    } cases[] = {
        {ErrorKind::NotInGame, "not in game (no player yet)"},
        {ErrorKind::EntityGone, "the entity no longer exists"},
        {ErrorKind::NoSuchModel, "the game has no such model"},
        {ErrorKind::WrongModelKind, "wrong kind of model"},
        {ErrorKind::ModelStreaming, "the model is still streaming in"},
        {ErrorKind::ModelTimeout, "the model did not stream in in time"},
        {ErrorKind::NoSuchWeapon, "the game has no such weapon"},
        {ErrorKind::NoInventory, "the ped has no inventory"},
        {ErrorKind::NotFound, "nothing found"},
        {ErrorKind::InvalidArgument, "invalid argument: m"},
        {ErrorKind::GameRefused, "the game refused: m"},
        {ErrorKind::Unsupported, "not supported in this build yet: m"},
        {ErrorKind::FileError, "file error: m"},
        {ErrorKind::NoSuchExport, "no such mod or export (or the mod isn't running)"},
        {ErrorKind::OtherModBusy, "the other mod is busy; try again"},
        {ErrorKind::Failed, "failed: m"},
        {ErrorKind::NotReady, "not ready yet"},
    };
    static_assert(sizeof(cases) / sizeof(cases[0]) == 17);
    quorl::test::install_test_host();
    for (size_t i = 0; i < 17; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(static_cast<size_t>(c.kind), i) << "the kinds keep their numbers";
        // A message given to a kind without one is not shown.
        EXPECT_EQ(shown(RuntimeError{c.kind, "m"}), c.text) << i;
    }
}

}  // namespace
