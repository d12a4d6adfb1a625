// The test host for unit tests that link the library's code statically: the
// simulated host's services installed in the test binary's own link record.
#pragma once

#include <string>

namespace quorl::test {

// Fills QUORL_LINK with quorl-sim's services (idempotent) and marks the link
// as recorded, so runtime code can allocate, lock, log and read the clock. The
// game's imported file functions (folders, delete, move) are looked up once
// here, so they work in every test while the link describes no game build.
void install_test_host();

// Installs the test host and puts the simulated game's executable into dir:
// game_folder() is then dir with a trailing separator.
void use_game_dir(const std::string& dir);

}  // namespace quorl::test
