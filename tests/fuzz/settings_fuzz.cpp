// settings.toml on any text, read from the mod's folder as at start-up.
// Properties: the saved settings written by save_settings read back to the
// same keys and last values (carriage returns aside, which the writer drops);
// the mod's settings read back from that file are the ones read from the
// input, when the input has no carriage return inside a line (dropping one can
// make a value the mod ignored one it takes: "po\rtato" becomes "potato");
// saved by the mod and read again they are the same settings (traffic and
// parked to the two decimals they are saved with).
#include "fuzz_support.h"
#include "fw_settings.h"
#include "runtime.h"
#include "storage.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using namespace quorl;
using quorl::fuzz::check;

namespace {

namespace fs = std::filesystem;

// The game folder of this process, in memory when the machine has a RAM
// disk (every input is written and read back several times), removed at exit.
struct GameDir {
    std::string path;
    GameDir() {
        fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        path = (base / ("quorl_settings_fuzz_" + std::to_string(::getpid()))).string();
        fs::create_directories(path + "/mods/quorl_fps");
        quorl::test::use_game_dir(path + "/");
    }
    ~GameDir() { fs::remove_all(path); }
};

const std::string& game_dir() {
    static const GameDir dir;
    return dir.path;
}

template <class T>
bool same(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
template <class T>
bool same(const std::optional<T>& a, const std::optional<T>& b) {
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
}

// Both unset, or both set and apart by no more than rounding to hundredths.
bool near_hundredth(const std::optional<float>& a, const std::optional<float>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (*a - *b <= 0.0051f && *b - *a <= 0.0051f);
}

bool same_settings(const fps::FpsSettings& a, const fps::FpsSettings& b) {
    return a.overlay == b.overlay && a.graph == b.graph && a.full_stats == b.full_stats &&
           a.auto_tune == b.auto_tune && same(a.target_fps, b.target_fps) && a.tier == b.tier &&
           a.auto_best == b.auto_best && a.auto_lightest == b.auto_lightest && same(a.traffic, b.traffic) &&
           same(a.parked, b.parked) && a.no_rain == b.no_rain && a.clear_weather == b.clear_weather &&
           a.keep_postfx == b.keep_postfx && a.cull == b.cull && same(a.cull_radius, b.cull_radius) &&
           a.cull_radius_valid == b.cull_radius_valid && same(a.spike_ms, b.spike_ms) && a.window == b.window &&
           same(a.overlay_x, b.overlay_x) && same(a.overlay_y, b.overlay_y) &&
           same(a.overlay_scale, b.overlay_scale) && a.tips == b.tips && a.hitch_damper == b.hitch_damper &&
           a.speed_guard == b.speed_guard && a.smooth_fades == b.smooth_fades && a.safe_cull == b.safe_cull &&
           a.adaptive_hitch == b.adaptive_hitch && a.overlay_ms == b.overlay_ms && a.auto_mode == b.auto_mode;
}

// A carriage return other than the one a line may end with before its line
// feed: the reader keeps it in the value, the writer drops it.
bool has_carriage_return_in_a_line(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i)
        if (data[i] == '\r' && (i + 1 == size || data[i + 1] != '\n')) return true;
    return false;
}

// A runtime at start-up that has read settings.toml.
void start(Runtime& r) {
    r.mod_name = "quorl_fps";
    Vec<String> warnings;
    read_saved_settings(r, warnings);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = game_dir() + "/mods/quorl_fps/settings.toml";
    fuzz::host();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    Runtime first;
    start(first);
    std::map<std::string, std::string> saved = fuzz::last_values(first.settings.saved);
    for (auto& [key, value] : saved) std::erase(value, '\r');
    fps::FpsSettings settings = fps::load_fps_settings(first);
    check(static_cast<bool>(save_settings(first)));

    Runtime second;
    start(second);
    check(fuzz::last_values(second.settings.saved) == saved);
    const fps::FpsSettings read_back = fps::load_fps_settings(second);
    if (!has_carriage_return_in_a_line(data, size)) check(same_settings(read_back, settings));
    settings = read_back;
    check(static_cast<bool>(fps::save_fps_settings(settings, second)));

    // The mod saves traffic and parked with two decimals: what it reads back
    // is the value rounded so, and the rest exactly what it saved.
    Runtime third;
    start(third);
    fps::FpsSettings reread = fps::load_fps_settings(third);
    check(near_hundredth(reread.traffic, settings.traffic) && near_hundredth(reread.parked, settings.parked));
    reread.traffic = settings.traffic;
    reread.parked = settings.parked;
    check(same_settings(reread, settings));
    return 0;
}
