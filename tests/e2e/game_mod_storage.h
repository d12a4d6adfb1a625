// What the game_mod test mod's storage actions log and leave in its folder
// (tests/mods/game_mod.cpp): the expected lines and files of the storage and
// long-path tests.
#pragma once

#include <string>
#include <vector>

namespace e2e {

// The lines of the `gm_files` action, where saving and writing end with
// `written` ("ok", or the error that keeps the mod's folder from being made).
// Only after a successful write is the file read back; otherwise the action
// fails there.
inline std::vector<std::string> gm_files_lines(const std::string& written = "ok") {
    std::vector<std::string> out = {
        "game_mod: set overlay: ok",
        "game_mod: set overlay.scale: ok",
        "game_mod: set note: ok",
        "game_mod: set gone: ok",
        "game_mod: forget gone: ok",
        "game_mod: set bad key: invalid argument: a setting key (letters, digits, `_`, `-`, dots between sections)",
        "game_mod: save settings: " + written,
        "game_mod: write bench/run 1.txt: " + written,
        "game_mod: write ../escape.txt: invalid argument: a path inside the mod's folder (no `..`, drive or leading "
        "slash)",
    };
    if (written == "ok") {
        out.push_back("game_mod: read back 10 bytes");
        out.push_back("game_mod: read missing.txt: nothing found");
    }
    return out;
}

// The settings.toml that `gm_files` saves.
inline const char* const kGmSavedSettings =
    "# Saved by the mod; read on the next start on top of the other settings. Edit freely.\n"
    "[mod]\n"
    "overlay = \"true\"\n"
    "note = \"say \\\"hi\\\"\\tC:\\\\x\"\n"
    "\n"
    "[mod.overlay]\n"
    "scale = \"0.75\"\n";

// The store.txt that the tick saves after `gm_store` ran `calls` times.
inline std::string gm_store_text(int calls) {
    return "# Quorl store 1\ncalls\t" + std::to_string(calls) + "\nnote\ttab\\there\\nnext line\n";
}

}  // namespace e2e
