/*
 * Remembers the program's folder process-wide and derives the default mod library's path from it.
 * Until set_program_path has run and succeeded the folder is empty, and the library lookup starts
 * from the current directory instead.
 */
#include "program_paths.h"

#include "host.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace sim {

namespace {
std::string g_program_dir;
}

void set_program_path(const std::string& argv0) {
    std::error_code ec;
    fs::path p = fs::absolute(argv0, ec);
    g_program_dir = ec ? std::string() : p.parent_path().string();
}

const std::string& program_dir() { return g_program_dir; }

std::string default_mod_library() {
    // An empty QUORL_MOD counts as unset; any other value is returned as it is, without checking
    // that the file exists.
    if (const char* p = std::getenv("QUORL_MOD"); p && *p) return p;
#ifdef _WIN32
    const char* file = "quorl_fps.dll";
#else
    const char* file = "quorl_fps.so";
#endif
    std::error_code ec;
    fs::path dir = g_program_dir.empty() ? fs::current_path(ec) : fs::path(g_program_dir);
    for (const fs::path& p : {dir / file, dir.parent_path() / file})
        if (fs::exists(p, ec)) return p.string();
    // With neither candidate present the result is still a path, the one in `dir`, never an empty
    // string.
    return (dir / file).string();
}

std::string process_temp_dir(const std::string& name) {
    return (fs::temp_directory_path() / (name + "-" + std::to_string(platform::process_id()))).string();
}

}  // namespace sim
