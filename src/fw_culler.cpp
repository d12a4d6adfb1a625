// The ambient culler's pass and the rules that pick its candidates.
#include "fw_culler.h"

#include "fmt.h"
#include "fps_state.h"
#include "fw_game.h"
#include "fw_tiers.h"
#include "log.h"

namespace fps {

namespace {

using quorl::Vec3;
using quorl::rt::Result;
using quorl::rt::Status;

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 6.28318530717958647692;

// sin and cos without a maths library: the angle brought into [-pi/2, pi/2]
// and Taylor series to the 13th power, accurate to about 1e-9 there.
void sin_cos(double a, double* s, double* c) {
    if (!(a == a) || a > 1e9 || a < -1e9) a = 0.0;
    a -= kTwoPi * static_cast<double>(static_cast<int64_t>(a / kTwoPi));
    if (a > kPi) a -= kTwoPi;
    if (a < -kPi) a += kTwoPi;
    double sign = 1.0;
    if (a > kPi / 2) {
        a = kPi - a;
        sign = -1.0;
    } else if (a < -kPi / 2) {
        a = -kPi - a;
        sign = -1.0;
    }
    const double x2 = a * a;
    *s = a * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72 * (1 - x2 / 110 * (1 - x2 / 156))))));
    *c = sign * (1 - x2 / 2 * (1 - x2 / 12 * (1 - x2 / 30 * (1 - x2 / 56 * (1 - x2 / 90 * (1 - x2 / 132))))));
}

double distance2(Vec3 a, Vec3 b) {
    const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y,
                 dz = static_cast<double>(a.z) - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// One kind's share of a pass, in pool order.
uint64_t cull_kind(FpsState& s, const CullView& view, PoolKind kind, float radius, uint64_t limit) {
    const GameApi& g = game();
    quorl::rt::Vec<uint64_t>& addresses = s.cull_addresses;
    g.pool_entities_into(kind, addresses);
    uint64_t removed = 0;
    for (size_t i = 0; i < addresses.size() && removed < limit; ++i) {
        std::optional<uint32_t> handle = g.entity_check(kind, addresses[i]);
        if (!handle) continue;
        const EntityRef ref{addresses[i], *handle, kind};
        Result<Vec3> at = g.entity_position(ref);
        if (!at || !cull_candidate(view, *at, radius, s.settings.safe_cull)) continue;
        if (!g.is_ambient(ref)) continue;
        if (g.remove_entity(ref)) ++removed;
    }
    return removed;
}

}  // namespace

Vec3 camera_forward(quorl::CameraRotation rotation) {
    double sh, ch, sp, cp;
    sin_cos(rotation.heading, &sh, &ch);
    sin_cos(rotation.pitch, &sp, &cp);
    return {static_cast<float>(-sh * cp), static_cast<float>(ch * cp), static_cast<float>(sp)};
}

bool cull_candidate(const CullView& view, Vec3 e, float radius, bool safe) {
    const double r = radius;
    if (!(distance2(e, view.player) > r * r)) return false;
    if (!safe) return true;
    // The camera may see it when it is near enough to matter and either right
    // at the camera or within the cone whose cosine to forward is 0.1 or more.
    // Squared, so that no root is needed: dot / dc >= 0.1 with dc > 0.
    const double dc2 = distance2(e, view.camera);
    if (!(dc2 <= 1.6 * 1.6 * r * r)) return true;
    if (dc2 <= 1.0) return false;
    const double dot = (static_cast<double>(e.x) - view.camera.x) * view.forward.x +
                       (static_cast<double>(e.y) - view.camera.y) * view.forward.y +
                       (static_cast<double>(e.z) - view.camera.z) * view.forward.z;
    const bool seen = dot >= 0.0 && dot * dot >= 0.01 * dc2;
    return !seen;
}

std::optional<float> cull_radius_in_effect(const FpsState& s) {
    const bool active = s.settings.cull ? *s.settings.cull : tier_culls(s.tier);
    if (!active) return std::nullopt;
    if (s.settings.cull_radius_valid) return s.settings.cull_radius;
    if (std::optional<float> tier_radius = tier_spec(s.tier).cull_radius) return *tier_radius;
    return kDefaultCullRadius;
}

float cull_now_radius(const FpsState& s) {
    if (std::optional<float> r = cull_radius_in_effect(s)) return *r;
    return s.settings.cull_radius_valid ? s.settings.cull_radius : kDefaultCullRadius;
}

Result<CullCounts> cull_pass(FpsState& s, float radius, uint64_t limit) {
    const GameApi& g = game();
    Result<EntityRef> player = g.player_character();
    if (!player) return player.error();
    Result<Vec3> at = g.entity_position(*player);
    if (!at) return at.error();
    // Without the camera nothing could be spared, so nothing goes.
    Result<Vec3> cam = g.camera_position();
    if (!cam) return cam.error();
    Result<quorl::CameraRotation> rot = g.camera_rotation();
    if (!rot) return rot.error();
    const CullView view{*at, *cam, camera_forward(*rot)};

    CullCounts n;
    n.vehicles = cull_kind(s, view, PoolKind::Vehicle, radius, limit);
    n.peds = cull_kind(s, view, PoolKind::Ped, radius, limit);
    s.culled_since_start += n.vehicles + n.peds;
    return n;
}

void culler_tick(FpsState& s) {
    std::optional<float> radius = cull_radius_in_effect(s);
    if (!radius || s.benchmark) return;
    Result<CullCounts> n = cull_pass(s, *radius, kCullerPassLimit);
    if (!n || n->vehicles + n->peds == 0) return;  // no player: silent
    String line;
    quorl::rt::format_to(line, "quorl_fps: culled {} vehicles, {} peds past {:.0} m", n->vehicles, n->peds, *radius);
    quorl::rt::log_line(line.view());
}

Status cull_now(FpsState& s) {
    const float radius = cull_now_radius(s);
    Result<CullCounts> n = cull_pass(s, radius, kCullNowLimit);
    if (!n) return n.error();
    String message;
    quorl::rt::format_to(message, "Culled {} vehicles, {} people past {:.0} m", n->vehicles, n->peds, radius);
    Result<bool> shown = game().notify(message.view());
    if (!shown) return shown.error();
    return {};
}

}  // namespace fps
