#include "test_host.h"

#include "game_build.h"
#include "host.h"
#include "link.h"
#include "sys.h"
#include "wincompat.h"

namespace quorl::test {

namespace {

// The game's import cells, placed where the known build keeps them relative to
// a base that is never read otherwise.
alignas(8) uint64_t g_import_cells[kGameImportCount];

// Looks the game's imported functions up once, through a stand-in module base
// of the known build, and puts the link back as it was: the runtime caches the
// functions, so files and folders work while the link still describes no game.
void prime_game_imports() {
    sim::game_import_functions(g_import_cells);
    uint64_t saved_base = QUORL_LINK.game_base;
    uint32_t saved_timestamp = QUORL_LINK.game_timestamp;
    QUORL_LINK.game_base = reinterpret_cast<uint64_t>(g_import_cells) - game_build::kImportCells[0];
    QUORL_LINK.game_timestamp = game_build::kKnownTimestamp;
    for (uint32_t i = 0; i < kGameImportCount; ++i) rt::game_import(static_cast<GameImport>(i));
    QUORL_LINK.game_base = saved_base;
    QUORL_LINK.game_timestamp = saved_timestamp;
}

}  // namespace

void install_test_host() {
    static bool done = false;
    if (done) return;
    done = true;
    sim::LinkFacts facts;
    facts.game_timestamp = 0;
    sim::fill_link(QUORL_LINK, facts);
    rt::record_link();
    prime_game_imports();
}

void use_game_dir(const std::string& dir) {
    install_test_host();
    sim::set_game_dir(dir);
}

}  // namespace quorl::test
