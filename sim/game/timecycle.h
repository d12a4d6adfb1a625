// The game's timecycle modifiers: its own few, and those of the XML documents
// a mod registers as in-memory files and has the game load. The active
// modifier and its strength decide how much of the post-processing the frame
// still pays for.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct Modifier {
    std::string name;
    uint32_t hash = 0;
    // Tag name to its first value (the second, the game's blend target, does
    // not change what the frame costs).
    std::map<std::string, float, std::less<>> tags;
    uint32_t document = 0;  // the request handle that loaded it, 0 for the game's own
    bool alive = true;
};

// One post-processing effect the frame pays for, and the tag that controls it.
struct PostFxTag {
    const char* tag;
    float game_value;  // what the game's own look uses
    float off_value;   // the value at which the effect costs nothing
    float weight;      // share of the machine's post-processing cost
};
// The tags the cost model knows; the rest of post-processing (tone mapping and
// the like) cannot be switched off and costs kFixedPostFxShare.
const std::vector<PostFxTag>& postfx_tags();
inline constexpr double kFixedPostFxShare = 0.10;

class Timecycle {
public:
    Timecycle();

    // In-memory files. A name of more than 64 bytes (or none) gets no path.
    std::optional<std::string> register_file(std::string_view name, std::string bytes);
    // The bytes registered under that path, or null.
    const std::string* file(std::string_view path) const;
    // Issues a request handle for the path (0 when the path is empty) and
    // loads its modifiers; `error` says why a load failed.
    struct LoadResult {
        uint32_t handle = 0;
        bool loaded = false;
        std::string error;
    };
    LoadResult load_document(std::string_view path);
    void release_document(uint32_t handle);

    // By name hash; the modifier loaded last wins when names repeat.
    bool set_active(uint32_t hash);
    bool set_strength(float strength);
    void clear();
    int32_t active_index() const { return m_active; }
    const Modifier* active() const;
    float strength() const { return m_strength; }

    // Share of the full post-processing cost the frame still pays, 0..1.
    double postfx_share() const;
    // The post-FX tags the active modifier turns off at its strength, weighted
    // (0 none .. 1 - kFixedPostFxShare all).
    double postfx_saved() const { return 1.0 - postfx_share(); }

    const std::vector<Modifier>& modifiers() const { return m_modifiers; }
    size_t documents_loaded() const { return m_documents.size(); }
    size_t loads() const { return m_loads; }
    const std::string& last_error() const { return m_last_error; }

    static std::string path_for(std::string_view name);

private:
    std::map<std::string, std::string, std::less<>> m_files;  // path to bytes
    std::vector<Modifier> m_modifiers;
    std::map<uint32_t, std::vector<size_t>> m_documents;  // handle to modifier indices
    uint32_t m_next_handle = 0x5100;
    int32_t m_active = -1;
    float m_strength = 0;
    size_t m_loads = 0;
    std::string m_last_error;
    // postfx_share's last answer, asked every frame, and what it was for (a
    // modifier's tags do not change once it is loaded).
    struct ShareKept {
        bool valid = false;
        int32_t active = -1;
        float strength = 0;
        double share = 0;
    };
    mutable ShareKept m_share;
};

// Parses a timecycle-modifier document; false with a message on bad XML or a
// root that is not timecycle_modifier_data. Modifiers without a name are
// skipped, unknown tags are kept and cost nothing, as in the game.
bool parse_modifier_document(std::string text, std::vector<Modifier>* out, std::string* error);

}  // namespace sim
