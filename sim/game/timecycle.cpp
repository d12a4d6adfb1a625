/*
 * Turns the active timecycle modifier into the share of post-processing cost that a frame still
 * pays. XML text goes in under a path through register_file, load_document parses it and appends
 * its modifiers to the built-in ones, set_active picks one by name hash, and postfx_share weighs
 * its tags against the cost table. Entries of m_modifiers are marked dead on release but not
 * erased, so the indices in m_documents and m_active stay valid. set_active has to come before
 * set_strength, which refuses while no modifier is active.
 */
#include "timecycle.h"

#include "game_build.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sim {

namespace gb = quorl::game_build;

// A row's game and off values must differ, because off_fraction divides by their distance. Off may
// lie above the game's value, as with the f-number, or below it.
const std::vector<PostFxTag>& postfx_tags() {
    // Weights are shares of the machine's post-processing cost; with the fixed
    // share they sum to 1. Depth of field, bloom and local exposure are the
    // expensive passes, the film effects are cheap.
    static const std::vector<PostFxTag> tags = {
        {"postfx_noise", 0.35f, 0.0f, 0.03f},
        {"chrom_aberration_coeff", 0.02f, 0.0f, 0.025f},
        {"chrom_aberration_coeff2", 0.02f, 0.0f, 0.015f},
        {"lens_dist_coeff", 0.05f, 0.0f, 0.03f},
        {"lens_dist_cube_coeff", 0.02f, 0.0f, 0.02f},
        {"postfx_motionblurlength", 1.0f, 0.0f, 0.07f},
        {"postfx_motionblur_strength_scale", 1.0f, 0.0f, 0.05f},
        {"postfx_lens_flares_intensity", 1.0f, 0.0f, 0.06f},
        {"postfx_dof_override_fnumber_blend", 0.0f, 1.0f, 0.04f},
        {"postfx_dof_fnumber", 4.0f, 64.0f, 0.05f},
        {"postfx_dof_max_plane_coc", 8.0f, 0.0f, 0.04f},
        {"postfx_dof_max_plane_start_dist", 15.0f, 0.0f, 0.02f},
        {"postfx_dof_max_plane_end_dist", 200.0f, 10000.0f, 0.03f},
        {"postfx_ptfx_dof", 1.0f, 0.0f, 0.04f},
        {"postfx_intensity_bloom", 1.0f, 0.0f, 0.14f},
        {"postfx_vignette_intensity", 0.5f, 0.0f, 0.04f},
        {"postfx_vignette_bloom_intensity", 0.5f, 0.0f, 0.04f},
        {"postfx_local_exposure_enabled", 1.0f, 0.0f, 0.16f},
    };
    return tags;
}

namespace {

constexpr std::string_view kMemoryPrefix = "memory:/";

uint32_t hash_of(std::string_view name) { return gb::name_hash(name.data(), name.size()); }

// Leaves document at 0 and is not entered in m_documents, so release_document cannot reach these
// modifiers.
Modifier builtin(const char* name, std::map<std::string, float, std::less<>> tags) {
    Modifier m;
    m.name = name;
    m.hash = hash_of(name);
    m.tags = std::move(tags);
    return m;
}

// The part of a tag's effect that a value switches off, 0..1.
double off_fraction(const PostFxTag& t, float value) {
    double span = static_cast<double>(t.off_value) - t.game_value;
    double f = (static_cast<double>(value) - t.game_value) / span;
    return std::clamp(f, 0.0, 1.0);
}

}  // namespace

Timecycle::Timecycle() {
    // The game's own modifiers, which it uses for places and times of day.
    m_modifiers.push_back(builtin("sim_tunnel", {{"postfx_intensity_bloom", 1.4f}}));
    // Like the other two, this pushes its tag away from the off value: (0.7 - 0.5) / (0 - 0.5) =
    // -0.4, clamped to 0. The game's own modifiers therefore save no cost.
    m_modifiers.push_back(builtin("sim_interior_warm", {{"postfx_vignette_intensity", 0.7f}}));
    m_modifiers.push_back(builtin("sim_sunset_grade", {{"postfx_noise", 0.5f}}));
}

std::string Timecycle::path_for(std::string_view name) {
    std::string p(kMemoryPrefix);
    p += name;
    return p;
}

std::optional<std::string> Timecycle::register_file(std::string_view name, std::string bytes) {
    if (name.empty() || name.size() > 64) return std::nullopt;
    std::string path = path_for(name);
    // A name registered again replaces the bytes, but modifiers already loaded from the old bytes
    // stay as they were.
    m_files[path] = std::move(bytes);
    return path;
}

const std::string* Timecycle::file(std::string_view path) const {
    auto it = m_files.find(path);
    return it == m_files.end() ? nullptr : &it->second;
}

Timecycle::LoadResult Timecycle::load_document(std::string_view path) {
    LoadResult r;
    if (path.empty()) return r;
    // The handle is taken before the file is looked up, so a failed load uses one up too and
    // counts in m_loads.
    r.handle = m_next_handle++;
    ++m_loads;
    auto file = m_files.find(path);
    if (file == m_files.end()) {
        r.error = "no file " + std::string(path);
    } else {
        std::vector<Modifier> loaded;
        if (parse_modifier_document(file->second, &loaded, &r.error)) {
            std::vector<size_t> indices;
            for (Modifier& m : loaded) {
                m.document = r.handle;
                // Indices are kept rather than pointers, since the push_back below can move the
                // whole array. For the same reason a pointer from active() must not be held across
                // a load.
                indices.push_back(m_modifiers.size());
                m_modifiers.push_back(std::move(m));
            }
            m_documents[r.handle] = std::move(indices);
            r.loaded = true;
        }
    }
    // A successful load empties the last error; an empty path returned earlier and left it alone.
    m_last_error = r.error;
    return r;
}

// An unknown or already released handle does nothing. The entries keep their places and are
// skipped by set_active from here on.
void Timecycle::release_document(uint32_t handle) {
    auto doc = m_documents.find(handle);
    if (doc == m_documents.end()) return;
    for (size_t i : doc->second) {
        m_modifiers[i].alive = false;
        if (m_active == static_cast<int32_t>(i)) clear();
    }
    m_documents.erase(doc);
}

bool Timecycle::set_active(uint32_t hash) {
    // Searches from the end so that the newest living modifier wins; once its document is
    // released, an older one of the same name is found again. Without a match, the active modifier
    // and its strength stay.
    for (size_t i = m_modifiers.size(); i-- > 0;) {
        if (m_modifiers[i].alive && m_modifiers[i].hash == hash) {
            m_active = static_cast<int32_t>(i);
            m_strength = 1.0f;
            return true;
        }
    }
    return false;
}

bool Timecycle::set_strength(float strength) {
    if (m_active < 0 || std::isnan(strength)) return false;  // the game keeps the strength it had
    m_strength = std::clamp(strength, 0.0f, 1.0f);
    return true;
}

void Timecycle::clear() {
    m_active = -1;
    m_strength = 0;
}

const Modifier* Timecycle::active() const { return m_active < 0 ? nullptr : &m_modifiers[m_active]; }

// Each tag pays its weight times the part not switched off. Bloom set to 0 at strength 0.5 is half
// off and pays 0.14 * 0.5 = 0.07, so the total falls from 1 to 0.93.
double Timecycle::postfx_share() const {
    // The same modifier at the same strength (set_strength never keeps a NaN)
    // gives the same share.
    if (m_share.valid && m_share.active == m_active && m_share.strength == m_strength) return m_share.share;
    const Modifier* m = active();
    double share = kFixedPostFxShare;
    for (const PostFxTag& t : postfx_tags()) {
        double off = 0;
        if (m) {
            auto it = m->tags.find(t.tag);
            if (it != m->tags.end()) off = off_fraction(t, it->second) * m_strength;
        }
        share += t.weight * (1.0 - off);
    }
    share = std::clamp(share, 0.0, 1.0);
    // The index is enough as a key because indices are not reused for another modifier.
    m_share = ShareKept{true, m_active, m_strength, share};
    return share;
}

// The text comes by value because rapidxml parses in place: it writes into the buffer, and its
// nodes point there. Names and values must be copied out before this returns. On failure nothing
// has been added to out.
bool parse_modifier_document(std::string text, std::vector<Modifier>* out, std::string* error) {
    rapidxml::xml_document<> doc;
    try {
        doc.parse<rapidxml::parse_default>(text.data());
    } catch (const rapidxml::parse_error& e) {
        size_t at = e.where<char>() ? static_cast<size_t>(e.where<char>() - text.data()) : 0;
        *error = std::string("bad XML at byte ") + std::to_string(at) + ": " + e.what();
        return false;
    }
    rapidxml::xml_node<>* root = doc.first_node();
    if (!root || std::string_view(root->name(), root->name_size()) != "timecycle_modifier_data") {
        *error = "the root element is not timecycle_modifier_data";
        return false;
    }
    for (auto* node = root->first_node("modifier"); node; node = node->next_sibling("modifier")) {
        rapidxml::xml_attribute<>* name = node->first_attribute("name");
        if (!name || name->value_size() == 0) continue;
        Modifier m;
        m.name.assign(name->value(), name->value_size());
        m.hash = hash_of(m.name);
        for (auto* tag = node->first_node(); tag; tag = tag->next_sibling()) {
            // Loose text inside a modifier appears as data nodes, which name no tag.
            if (tag->type() != rapidxml::node_element) continue;
            std::string value(tag->value(), tag->value_size());
            char* end = nullptr;
            // strtof stops at the first character that is not part of the number, so "0.5 1.0"
            // yields 0.5; this is how the second value is dropped.
            float v = std::strtof(value.c_str(), &end);
            // No number, or one that is no finite float ("nan", "inf", 1e999):
            // the game ignores the tag.
            if (end == value.c_str() || !std::isfinite(v)) continue;
            // A tag repeated within one modifier keeps its last usable value.
            m.tags[std::string(tag->name(), tag->name_size())] = v;
        }
        out->push_back(std::move(m));
    }
    return true;
}

}  // namespace sim
