// Sections:
//   [weather table]  what each weather type does to rain, storm and fog
//   [construction]   pools, the static world, the first fill
//   [frame]          one step: route, camera, weather, movement, population
//   [entities]       spawning, removal, lookups
//   [services]       what the game's commands reach
//   [seating and weapons]  the player's seat, his inventory, the weapon in hand
#include "world.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSwingPeriod = 6.0;     // seconds of one camera swing
constexpr double kPopulationTick = 0.25; // seconds between population passes
constexpr double kNearSpawn = 60;        // ambient entities appear no nearer than this once play runs
constexpr double kThinDistance = 120;    // excess entities go only when this far away

// Brings an angle into -pi..pi one turn at a time, so it is meant for angles near that range. For
// example, 3.5 becomes about -2.78.
double wrap_angle(double a) {
    while (a > kPi) a -= 2 * kPi;
    while (a < -kPi) a += 2 * kPi;
    return a;
}

// Heading 0 looks along +y and grows counterclockwise: pi / 2 gives (-1, 0).
Vec3 forward(double heading) { return {-std::sin(heading), std::cos(heading), 0}; }

// Height is left out, so the spawn and despawn radii are circles on the ground.
double distance2d(const Vec3& a, const float* b) {
    double dx = a.x - b[0], dy = a.y - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

uint32_t hash_of(const char* name) { return gb::name_hash(name, std::strlen(name)); }

// ---------------------------------------------------------------------------
// [weather table]

struct WeatherEffect {
    double rain, storm, fog;
};

// Matches by label text, not by table position, so the table can be reordered freely. An index
// outside the table, such as the -1 of an unknown type, and a label without a row both give no
// rain, storm or fog.
WeatherEffect effect_of(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(std::size(gb::kWeatherTable))) return {0, 0, 0};
    std::string_view label = gb::kWeatherTable[index].label;
    struct Row {
        const char* label;
        WeatherEffect e;
    };
    static const Row rows[] = {
        {"overcast", {0, 0, 0.1}}, {"hazy", {0, 0, 0.3}},       {"rain", {0.7, 0, 0.1}},
        {"drizzle", {0.35, 0, 0.1}}, {"showers", {0.55, 0, 0}},  {"storm", {1.0, 1.0, 0.2}},
        {"thunder", {0.85, 0.9, 0.1}}, {"gale", {0.5, 0.8, 0}},  {"squall", {0.9, 0.7, 0.1}},
        {"fog", {0, 0, 1.0}},          {"mist", {0.1, 0, 0.6}},  {"dust", {0, 0.2, 0.4}},
    };
    for (const Row& r : rows)
        if (label == r.label) return r.e;
    return {0, 0, 0};
}

const char* const kTrafficModels[] = {"sim_hatchback", "sim_sedan", "sim_van", "sim_bus", "sim_truck", "sim_coupe"};
const char* const kPedModels[] = {"sim_ped_a", "sim_ped_b", "sim_ped_c", "sim_ped_d"};
const char* const kPropModels[] = {"sim_bin", "sim_bench", "sim_cone", "sim_lamp", "sim_barrier"};

}  // namespace

// Returns -1 for an unknown hash. The callers must deal with it before indexing the table: the
// constructor turns it into 0, begin_transition ignores it and set_weather_now refuses.
int32_t weather_index(uint32_t hash) {
    // The game looks at no more types than the runtime does.
    size_t n = std::min<size_t>(std::size(gb::kWeatherTable), gb::kMaxWeatherTypes);
    for (size_t i = 0; i < n; ++i)
        if (gb::kWeatherTable[i].hash == hash) return static_cast<int32_t>(i);
    return -1;
}

// Knows just the models of the three lists above, those spawn() draws from for vehicles, peds and
// objects. The player's, building and pickup models give no kind.
std::optional<gb::PoolKind> model_pool_kind(uint32_t hash) {
    struct Group {
        gb::PoolKind kind;
        const char* const* names;
        size_t count;
    };
    const Group groups[] = {
        {gb::PoolKind::Vehicle, kTrafficModels, std::size(kTrafficModels)},
        {gb::PoolKind::Ped, kPedModels, std::size(kPedModels)},
        {gb::PoolKind::Object, kPropModels, std::size(kPropModels)},
    };
    for (const Group& g : groups)
        for (size_t i = 0; i < g.count; ++i)
            if (hash_of(g.names[i]) == hash) return g.kind;
    return std::nullopt;
}

bool weapon_known(uint32_t hash) {
    for (const gb::WeaponType& w : gb::kWeaponTable)
        if (w.hash == hash) return true;
    return false;
}

// ---------------------------------------------------------------------------
// [construction]

World::World(const Scenario& scenario, uint64_t seed) : m_scenario(scenario) {
    // step_route indexes the route and takes a remainder by its size, so there must be at least
    // one leg.
    if (m_scenario.route.empty()) m_scenario.route.push_back(RouteLeg{});
    Rng root(seed);
    // Two separate streams: however many numbers step_movers draws in a frame, the sequence that
    // spawning reads is not shifted.
    m_rng = root.fork(1);
    m_motion_rng = root.fork(2);

    const WorldSetup& w = m_scenario.world;
    // The order must follow the PoolKind values, because the loop below casts its index to the
    // kind. Sizes leave about twice the room the setup asks for, with a floor: 100 peds and 20
    // mission peds need 248 and get 256.
    uint32_t sizes[gb::kPoolCount] = {
        std::max(256u, 2 * (w.peds + w.mission_peds) + 8),
        std::max(300u, 2 * (w.vehicles + w.parked + w.mission_vehicles) + 8),
        std::max(2048u, 2 * w.objects + 8),
        std::max(1024u, w.buildings + 64),
        64,
    };
    for (size_t k = 0; k < gb::kPoolCount; ++k)
        m_pools[k] = std::make_unique<EntityPool>(static_cast<gb::PoolKind>(k), sizes[k]);

    // The weather at the start: the schedule's first entry when it starts at
    // once, else clear.
    m_weather_from = m_weather_to = m_scheduled = 0;
    while (m_next_change < m_scenario.weather.size() && m_scenario.weather[m_next_change].at <= 0) {
        // An unknown type becomes index 0 here, since weather_transition uses the value as a table
        // index. If several entries are due at the start, the last one stands.
        m_scheduled = std::max(0, weather_index(m_scenario.weather[m_next_change].type));
        m_weather_from = m_weather_to = m_scheduled;
        ++m_next_change;
    }
    // Rain starts at its full level; the easing in step_weather applies to later changes.
    m_rain = effect_of(m_weather_to).rain;

    // Starting the camera on the player's heading keeps the first step from measuring a large
    // false turn.
    m_cam_heading = m_heading;
    populate_static();
    if (w.player_after <= 0) place_player();
    // The first fill runs before m_filled is set, so spawn() leaves these entities out of the
    // spawned count.
    step_population(0, true);
    m_filled = true;
    // A scenario that begins inside an interior must not look like an entry on the first step,
    // which would drop the modifier.
    m_last_interior = leg().interior;
}

void World::populate_static() {
    const WorldSetup& w = m_scenario.world;
    // Buildings stand on a grid around the start; they never move or go.
    for (uint32_t i = 0; i < w.buildings; ++i) {
        // Rows of 40, 60 apart, each shifted by up to 10. Building 45 has column 5 and row 1, so
        // it stands near (-900, -240).
        Vec3 at{(static_cast<double>(i % 40) - 20) * 60 + m_rng.range(-10, 10),
                (static_cast<double>(i / 40) - 5) * 60 + m_rng.range(-10, 10), 30};
        spawn(gb::PoolKind::Building, Role::Building, gb::kPopulationUnknown, at, 0, 0, false);
    }
    // The fifth pool holds pickups and the like, a few, all static.
    for (uint32_t i = 0; i < 12; ++i)
        spawn(gb::PoolKind::Other, Role::Other, gb::kPopulationUnknown, random_spot(10, 400), 0, 0, false);
    // Mission entities wait where the mission put them, whatever the player does.
    for (uint32_t i = 0; i < w.mission_vehicles; ++i) {
        // Mission roles are not among the classes of step_population, so distance and density do
        // not remove them. The held status set below makes entity_needed true, which stops
        // script_delete as well.
        auto idx = spawn(gb::PoolKind::Vehicle, Role::MissionVehicle, gb::kPopulationMission,
                         {40.0 + 25 * i, 60, 30}, 0.5, 0, true);
        if (idx) pool(gb::PoolKind::Vehicle).slot(*idx).record.status |= gb::kStatusMissionHeld;
    }
    for (uint32_t i = 0; i < w.mission_peds; ++i) {
        auto idx = spawn(gb::PoolKind::Ped, Role::MissionPed, gb::kPopulationMission, {-30, 20.0 + 5 * i, 30}, 1.0,
                         0, true);
        if (idx) pool(gb::PoolKind::Ped).slot(*idx).record.status |= gb::kStatusMissionHeld;
    }
}

// If the ped pool is full, m_player stays empty and step() tries again on the next frame.
void World::place_player() {
    m_player = spawn(gb::PoolKind::Ped, Role::Player, gb::kPopulationPlayer, m_pos, m_heading, 0, true);
    if (m_player && leg().travel == Travel::Drive) ensure_player_car();
}

// ---------------------------------------------------------------------------
// [frame]

void World::step(double dt) {
    // Written as a negated test so that a NaN becomes 0 along with negative times.
    if (!(dt > 0)) dt = 0;
    m_time += dt;
    ++m_stats.frames;
    // Disabled controls hold for one frame; a script has to ask again after each step.
    m_disabled.clear();
    m_control_calls.clear();
    if (!m_player && m_time >= m_scenario.world.player_after) place_player();
    // Runs backwards because erase shifts the later entries down. Weapons due in the same frame
    // therefore enter the inventory in reverse order.
    for (size_t i = m_arriving.size(); i-- > 0;) {
        if (m_arriving[i].second > m_time) continue;
        m_inventory.push_back(m_arriving[i].first);
        m_arriving.erase(m_arriving.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // The order matters: the route moves the player first, the camera then turns about his new
    // heading, and the population passes measure distances from his new position.
    step_route(dt);
    step_camera(dt);
    step_weather(dt);
    step_movers(dt);
    m_population_clock += dt;
    // Population runs in fixed ticks whatever the frame rate. A step of 0.6 s makes two passes and
    // carries 0.1 s over.
    while (m_population_clock >= kPopulationTick) {
        m_population_clock -= kPopulationTick;
        step_population(kPopulationTick, false);
    }
    const Modifier* active = m_timecycle.active();
    // Time without an active modifier is booked under the empty name.
    std::string modifier = active ? active->name : std::string();
    auto& times = m_stats.modifier_seconds;
    auto it = std::find_if(times.begin(), times.end(), [&](const auto& e) { return e.first == modifier; });
    if (it == times.end()) it = times.insert(times.end(), {modifier, 0.0});
    it->second += dt;
    uint32_t vehicles = pool(gb::PoolKind::Vehicle).live();
    // Summed once a frame, so dividing by the frame count gives the mean number of vehicles.
    m_stats.vehicle_sum += vehicles;
    m_stats.vehicle_max = std::max(m_stats.vehicle_max, vehicles);
}

void World::step_route(double dt) {
    const std::vector<RouteLeg>& route = m_scenario.route;
    m_leg_time += dt;
    // Keeps the remainder when a leg ends: 10.3 s into a 10 s leg is 0.3 s into the next. The loop
    // lets a long step cross several legs, and the route starts over after the last.
    while (m_leg_time >= route[m_leg].seconds) {
        m_leg_time -= route[m_leg].seconds;
        m_leg = (m_leg + 1) % route.size();
    }
    const RouteLeg& l = leg();
    // The leg clock runs on before the player is placed, but he does not move and the interior
    // check below waits.
    if (!m_player) return;

    m_heading = wrap_angle(m_heading + l.turn * kPi / 180 * dt);
    Vec3 f = forward(m_heading);
    double speed = l.travel == Travel::Stop ? 0 : l.speed;
    m_pos.x += f.x * speed * dt;
    m_pos.y += f.y * speed * dt;

    Slot& me = pool(gb::PoolKind::Ped).slot(*m_player);
    // A seat in m_seated_in comes before the route: he stays in that vehicle even on a leg that is
    // not a drive.
    if (m_seated_in) {
        me.record.vehicle = pool(gb::PoolKind::Vehicle).address(*m_seated_in);
    } else if (l.travel == Travel::Drive) {
        ensure_player_car();
    } else if (me.record.vehicle) {
        // Out of the car; it stays where he left it.
        me.record.vehicle = 0;
        if (m_player_car) {
            Slot& car = pool(gb::PoolKind::Vehicle).slot(*m_player_car);
            std::memset(car.tail.physics.velocity, 0, sizeof car.tail.physics.velocity);
        }
    }
    // The position is kept in doubles and copied to the record as floats, so rounding does not
    // build up over a long drive. A position written into the record by other code is overwritten
    // here.
    me.record.position[0] = static_cast<float>(m_pos.x);
    me.record.position[1] = static_cast<float>(m_pos.y);
    me.record.position[2] = static_cast<float>(m_pos.z);
    me.record.heading = static_cast<float>(m_heading);
    me.tail.physics.velocity[0] = static_cast<float>(f.x * speed);
    me.tail.physics.velocity[1] = static_cast<float>(f.y * speed);
    me.tail.physics.velocity[2] = 0;
    me.tail.interior = l.interior;
    // The vehicle he rides follows him, not the other way round: it takes his position, heading
    // and velocity. The test of record.vehicle keeps a car he has left from being dragged along.
    std::optional<uint32_t> riding = m_seated_in ? m_seated_in : m_player_car;
    if (riding && me.record.vehicle) {
        Slot& car = pool(gb::PoolKind::Vehicle).slot(*riding);
        std::memcpy(car.record.position, me.record.position, sizeof car.record.position);
        car.record.heading = me.record.heading;
        std::memcpy(car.tail.physics.velocity, me.tail.physics.velocity, sizeof car.tail.physics.velocity);
    }

    // Going in or out of an interior, the game picks its own modifier for the
    // place and drops whatever a script had set.
    if (l.interior != m_last_interior) {
        m_last_interior = l.interior;
        if (m_scenario.world.interiors_drop_modifier && m_timecycle.active_index() >= 0) {
            m_timecycle.clear();
            ++m_stats.modifier_drops;
        }
    }
}

// Called on each frame of a drive, so a car that was removed is replaced at the player's position.
// When the pool is full he goes without and the next frame tries again.
void World::ensure_player_car() {
    EntityPool& vehicles = pool(gb::PoolKind::Vehicle);
    if (!m_player_car) {
        m_player_car = spawn(gb::PoolKind::Vehicle, Role::PlayerCar, gb::kPopulationAmbientFirst + 1, m_pos, m_heading,
                             0, true);
        if (!m_player_car) return;
        // Makes entity_needed true for the car, so script_delete refuses it. Its own role also
        // keeps it out of the thinning in step_population, though it has the population type of
        // traffic.
        vehicles.slot(*m_player_car).tail.player_needs = 1;
    }
    pool(gb::PoolKind::Ped).slot(*m_player).record.vehicle = vehicles.address(*m_player_car);
}

// The swing is A * sin(2 pi t / 6), whose peak rate is A * 2 pi / 6, so the amplitude is the rate
// times 6 / (2 pi). A leg's camera rate of 60 degrees a second gives about 57 degrees. The cap of
// 170 is reached at about 178 degrees a second.
void World::step_camera(double dt) {
    const RouteLeg& l = leg();
    // The camera swings to and fro about the player's heading; its peak rate
    // is the leg's camera rate. The amplitude eases between legs.
    double want = std::min(l.camera * kPi / 180 * kSwingPeriod / (2 * kPi), 170 * kPi / 180);
    double ease = 1.0 * dt;
    // The amplitude moves by at most one radian a second, which avoids a jump in heading when the
    // leg changes.
    m_cam_swing += std::clamp(want - m_cam_swing, -ease, ease);
    // A spinning camera circles the player on top of the swing.
    m_cam_spin = wrap_angle(m_cam_spin + l.spin * kPi / 180 * dt);
    double h = wrap_angle(m_heading + m_cam_spin + m_cam_swing * std::sin(2 * kPi * m_time / kSwingPeriod));
    // The rate comes from the real change of heading, so it includes the player's own turning.
    // Wrapping the difference makes a move from 179 to -179 degrees count as 2, not 358.
    m_cam_rate = dt > 0 ? std::fabs(wrap_angle(h - m_cam_heading)) * 180 / kPi / dt : 0;
    m_cam_heading = h;
}

// Starts from the weather now visible. Asked for rain while a change from rain to fog is at 0.3,
// it finds rain visible and settles there at once. A negative index, from an unknown type, changes
// nothing.
void World::begin_transition(int32_t to, double seconds) {
    if (to < 0) return;
    int32_t visible = current_weather();
    if (visible == to && m_weather_from == m_weather_to) return;
    ++m_stats.weather_changes;
    m_weather_from = visible;
    m_weather_to = to;
    m_weather_fraction = 0;
    m_weather_duration = seconds;
    // Equal from and to is the settled state that step_weather and weather_transition test for.
    if (seconds <= 0 || m_weather_from == m_weather_to) m_weather_from = to;
}

void World::step_weather(double dt) {
    const std::vector<WeatherChange>& changes = m_scenario.weather;
    // Like the route, the schedule starts over in a session longer than the
    // scenario (or, when it runs past the scenario's end, after its last change).
    if (!changes.empty() && m_next_change >= changes.size()) {
        // The period reaches past the end of the last transition. With a 600 s scenario and a last
        // change at 590 taking 20, it is max(600, 611) = 611.
        double period = std::max(m_scenario.seconds, changes.back().at + changes.back().transition + 1);
        if (m_time - m_weather_epoch >= period) {
            m_weather_epoch += period;
            m_next_change = 0;
        }
    }
    while (m_next_change < changes.size() && m_weather_epoch + changes[m_next_change].at <= m_time) {
        // Recorded even while a script holds the weather, so that clear_weather_override can
        // return to what the schedule has reached by then.
        m_scheduled = weather_index(changes[m_next_change].type);
        // A script's weather holds until it lets go; the cycle waits.
        if (!m_weather_override) begin_transition(m_scheduled, changes[m_next_change].transition);
        ++m_next_change;
    }
    if (m_weather_from != m_weather_to) {
        // A zero duration counts as a full fraction, which ends the change in this step and avoids
        // the division.
        m_weather_fraction += m_weather_duration > 0 ? dt / m_weather_duration : 1;
        if (m_weather_fraction >= 1) {
            m_weather_from = m_weather_to;
            m_weather_fraction = 0;
        }
    }
    WeatherEffect a = effect_of(m_weather_from), b = effect_of(m_weather_to);
    // Blends linearly between the two types: halfway from no rain to 0.7 the target is 0.35. The
    // level then closes dt / 3 of the gap, limited to 1 so that a step longer than 3 s does not
    // overshoot.
    double target = a.rain + (b.rain - a.rain) * m_weather_fraction;
    // Rain sets in and stops over a few seconds.
    m_rain += (target - m_rain) * std::min(1.0, dt / 3.0);
}

// Moves traffic and walkers only. Parked cars, loiterers and mission entities stay put, and the
// player and his vehicle are moved in step_route.
void World::step_movers(double dt) {
    for (gb::PoolKind kind : {gb::PoolKind::Vehicle, gb::PoolKind::Ped}) {
        EntityPool& p = pool(kind);
        for (uint32_t i = 0; i < p.used_bound(); ++i) {
            if (!p.in_use(i)) continue;
            Slot& s = p.slot(i);
            Role role = static_cast<Role>(s.tail.role);
            if (role != Role::Traffic && role != Role::Walker) continue;
            // The odds grow with the frame time, so a new wander comes about every 4 s on average
            // at different frame rates. Wander is a turn rate in radians a second, wider for
            // walkers than for cars.
            if (m_motion_rng.chance(dt / 4)) {
                double spread = role == Role::Traffic ? 0.15 : 0.6;
                s.tail.wander = static_cast<float>(m_motion_rng.range(-spread, spread));
            }
            float* v = s.tail.physics.velocity;
            // The speed has no field of its own; it is read back from the velocity, which is then
            // turned to the new heading. A velocity set to zero thus stays zero.
            double speed = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1]);
            double h = wrap_angle(s.record.heading + s.tail.wander * dt);
            Vec3 f = forward(h);
            s.record.heading = static_cast<float>(h);
            v[0] = static_cast<float>(f.x * speed);
            v[1] = static_cast<float>(f.y * speed);
            s.record.position[0] += static_cast<float>(v[0] * dt);
            s.record.position[1] += static_cast<float>(v[1] * dt);
        }
    }
}

// Returns 0 by day and 1 at night, with ramps of two hours: 20:00 gives 0.5 and so does 6:00.
// time_scale is game seconds per second, so at 30 an hour passes in 120 s.
double World::night() const {
    double hours = std::fmod(m_scenario.world.start_hour + m_time * m_scenario.world.time_scale / 3600.0, 24.0);
    if (hours >= 21 || hours < 5) return 1;
    if (hours >= 7 && hours < 19) return 0;
    if (hours >= 19) return (hours - 19) / 2;
    return 1 - (hours - 5) / 2;
}

int World::clock_hour() const {
    double hours = std::fmod(m_scenario.world.start_hour + m_time * m_scenario.world.time_scale / 3600.0, 24.0);
    return static_cast<int>(hours) % 24;
}

World::Targets World::targets() const {
    const WorldSetup& w = m_scenario.world;
    AreaDensity a = area_density(leg().area);
    double n = night();
    double traffic = m_traffic.value_or(1.0f), parked = m_parked.value_or(1.0f);
    double peds = w.peds * a.peds * (1 - 0.4 * n) * (1 - 0.5 * rain_level());
    Targets t;
    t.traffic = static_cast<uint32_t>(std::lround(w.vehicles * a.vehicles * traffic * (1 - 0.3 * n)));
    t.parked = static_cast<uint32_t>(std::lround(w.parked * a.parked * parked));
    t.walkers = static_cast<uint32_t>(std::lround(peds * 0.8));
    t.loiterers = static_cast<uint32_t>(std::lround(peds * 0.2));
    t.props = static_cast<uint32_t>(std::lround(w.objects * a.objects));
    return t;
}

// Brings the ambient roles towards their targets. Far entities go first, in a pass over all
// classes, so their slots are free and the counts current when the second pass tops up or thins
// out. With fill set, the whole shortfall is spawned at once.
void World::step_population(double tick, bool fill) {
    const WorldSetup& w = m_scenario.world;
    struct Class {
        Role role;
        gb::PoolKind kind;
        uint32_t target;
        double spawn_rate, thin_rate;  // per second
    };
    Targets t = targets();
    const Class classes[] = {
        {Role::Traffic, gb::PoolKind::Vehicle, t.traffic, 5, 3},
        {Role::Parked, gb::PoolKind::Vehicle, t.parked, 10, 3},
        {Role::Walker, gb::PoolKind::Ped, t.walkers, 6, 3},
        {Role::Loiterer, gb::PoolKind::Ped, t.loiterers, 4, 2},
        {Role::Prop, gb::PoolKind::Object, t.props, 40, 10},
    };

    // Whatever the player has left far behind goes.
    for (const Class& c : classes) {
        EntityPool& p = pool(c.kind);
        for (uint32_t i = 0; i < p.used_bound(); ++i)
            if (p.in_use(i) && static_cast<Role>(p.slot(i).tail.role) == c.role &&
                distance2d(m_pos, p.slot(i).record.position) > w.despawn_radius)
                despawn(c.kind, i);
    }

    for (const Class& c : classes) {
        EntityPool& p = pool(c.kind);
        uint32_t live = count(c.role);
        if (live < c.target) {
            uint32_t n = c.target - live;
            // Rounded up, so a short tick still adds at least one. Traffic at 5 a second gives
            // 1.25 a tick, hence 2 a pass.
            if (!fill) n = std::min<uint32_t>(n, static_cast<uint32_t>(std::ceil(c.spawn_rate * tick)));
            for (uint32_t k = 0; k < n; ++k) {
                // The first fill may place entities close by; later ones must appear farther off.
                double near = fill ? 15 : kNearSpawn;
                Vec3 at = random_spot(near, w.spawn_radius);
                double heading = m_rng.range(-kPi, kPi);
                switch (c.role) {
                    case Role::Traffic: {
                        // Speed along the heading, in position units per second; spawn() stores it
                        // in the velocity, where step_movers finds it.
                        double lo = leg().area == Area::Highway ? 20 : 7, hi = leg().area == Area::Highway ? 33 : 17;
                        spawn(c.kind, c.role, gb::kPopulationAmbientFirst + 1, at, heading, m_rng.range(lo, hi), true);
                        break;
                    }
                    case Role::Parked:
                        spawn(c.kind, c.role, gb::kPopulationAmbientFirst + 2, at, heading, 0, true);
                        break;
                    case Role::Walker:
                        spawn(c.kind, c.role, gb::kPopulationAmbientFirst, at, heading, m_rng.range(0.9, 1.8), true);
                        break;
                    case Role::Loiterer: {
                        // spawn() marks loiterers deletable, and this takes the mark back from
                        // some of them; ped_deletable reads it.
                        auto idx = spawn(c.kind, c.role, gb::kPopulationAmbientFirst + 3, at, heading, 0, true);
                        // Some stand where a scenario needs them and the game won't let them go.
                        if (idx) p.slot(*idx).tail.deletable = m_rng.chance(0.6) ? 1 : 0;
                        break;
                    }
                    default:
                        // The random flag decides whether the prop gets a physics block at all.
                        spawn(c.kind, c.role, gb::kPopulationUnknown, at, heading, 0, m_rng.chance(0.3));
                        break;
                }
            }
        } else {
            // Too many for the density: the game thins out the far ones gradually.
            uint32_t slack = std::max<uint32_t>(2, c.target / 20);
            if (live <= c.target + slack) continue;
            uint32_t n = std::min<uint32_t>(live - c.target, static_cast<uint32_t>(std::ceil(c.thin_rate * tick)));
            for (uint32_t k = 0; k < n; ++k) {
                std::optional<uint32_t> farthest;
                // Starting the search at the limit leaves nearer entities out of the choice. If
                // none is farther away, the class stays over its target until the player moves on.
                double best = kThinDistance;
                for (uint32_t i = 0; i < p.used_bound(); ++i) {
                    if (!p.in_use(i) || static_cast<Role>(p.slot(i).tail.role) != c.role) continue;
                    double d = distance2d(m_pos, p.slot(i).record.position);
                    if (d > best) {
                        best = d;
                        farthest = i;
                    }
                }
                if (!farthest) break;
                despawn(c.kind, *farthest);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// [entities]

Vec3 World::random_spot(double near, double far) {
    double angle = m_rng.range(-kPi, kPi);
    double r = std::sqrt(m_rng.range(near * near, far * far));  // even over the ring's area
    return {m_pos.x + r * std::cos(angle), m_pos.y + r * std::sin(angle), 30 + m_rng.range(-2, 2)};
}

// Takes a slot, fills its record and counts the role. Returns nothing when the pool is full, which
// callers must check before using the slot. Speed has an effect only together with physics.
std::optional<uint32_t> World::spawn(gb::PoolKind kind, Role role, uint8_t population, Vec3 at, double heading,
                                     double speed, bool physics) {
    EntityPool& p = pool(kind);
    // Buildings get handle 0. The others take a fresh number, which is used up even if the pool
    // turns out to be full.
    uint32_t handle = kind == gb::PoolKind::Building ? 0 : m_next_script_handle++;
    std::optional<uint32_t> idx = p.allocate(handle);
    if (!idx) return std::nullopt;
    Slot& s = p.slot(*idx);
    const char* model = "sim_block";
    if (kind == gb::PoolKind::Vehicle) model = kTrafficModels[m_rng.below(std::size(kTrafficModels))];
    if (kind == gb::PoolKind::Ped) model = role == Role::Player ? "sim_player" : kPedModels[m_rng.below(std::size(kPedModels))];
    if (kind == gb::PoolKind::Object) model = kPropModels[m_rng.below(std::size(kPropModels))];
    if (kind == gb::PoolKind::Other) model = "sim_pickup";
    s.record.model = hash_of(model);
    s.record.position[0] = static_cast<float>(at.x);
    s.record.position[1] = static_cast<float>(at.y);
    s.record.position[2] = static_cast<float>(at.z);
    s.record.heading = static_cast<float>(heading);
    s.record.population = population & gb::kPopulationTypeMask;
    if (physics) {
        Vec3 f = forward(heading);
        s.tail.physics.velocity[0] = static_cast<float>(f.x * speed);
        s.tail.physics.velocity[1] = static_cast<float>(f.y * speed);
        // Points into the slot itself, so a slot must stay at its address while the entity lives.
        s.record.physics = reinterpret_cast<uint64_t>(&s.tail.physics);
    }
    s.tail.role = static_cast<uint8_t>(role);
    s.tail.deletable = role == Role::Walker || role == Role::Loiterer ? 1 : 0;
    s.tail.spawn_time = m_time;
    // Must stay paired with the decrement in despawn, because step_population compares these
    // counts with its targets.
    ++m_role_count[static_cast<size_t>(role)];
    if (m_filled && role >= Role::Traffic && role <= Role::Prop) ++m_stats.spawned;
    return idx;
}

// Does not reset m_player, so the player's ped must not be passed in: delete_entity refuses it,
// and step_population touches just the ambient roles.
void World::despawn(gb::PoolKind kind, uint32_t index) {
    EntityPool& p = pool(kind);
    if (!p.in_use(index)) return;
    // The role has to be read before release gives the slot back.
    Role role = static_cast<Role>(p.slot(index).tail.role);
    --m_role_count[static_cast<size_t>(role)];
    if (role >= Role::Traffic && role <= Role::Prop) ++m_stats.despawned;
    // The player may own one car and sit in another, so both references are checked. Clearing his
    // record as well keeps it from holding the address of a freed slot.
    if (kind == gb::PoolKind::Vehicle && (m_player_car == index || m_seated_in == index)) {
        if (m_player_car == index) m_player_car.reset();
        if (m_seated_in == index) m_seated_in.reset();
        if (m_player) pool(gb::PoolKind::Ped).slot(*m_player).record.vehicle = 0;
    }
    p.release(index);
}

// An address can fall on a slot that is free, so a hit counts only while the slot is in use.
std::optional<std::pair<gb::PoolKind, uint32_t>> World::find_address(uint64_t address) const {
    for (size_t k = 0; k < gb::kPoolCount; ++k) {
        std::optional<uint32_t> idx = m_pools[k]->index_of(address);
        if (idx && m_pools[k]->in_use(*idx)) return std::make_pair(static_cast<gb::PoolKind>(k), *idx);
    }
    return std::nullopt;
}

// Checks the handle as well as the address. When a slot has been reused, the address still fits
// but the newer entity carries another handle, so the stale pair finds nothing.
std::optional<std::pair<gb::PoolKind, uint32_t>> World::find(uint64_t handle, uint64_t address) const {
    auto found = find_address(address);
    if (!found) return std::nullopt;
    if (pool(found->first).slot(found->second).tail.script_handle != handle) return std::nullopt;
    return found;
}

uint64_t World::player_address() const {
    return m_player ? pool(gb::PoolKind::Ped).address(*m_player) : 0;
}

// Taken from the leg, not from the record's velocity.
double World::player_speed() const {
    if (!m_player || leg().travel == Travel::Stop) return 0;
    return leg().speed;
}

bool World::player_in_vehicle() const {
    return m_player && pool(gb::PoolKind::Ped).slot(*m_player).record.vehicle != 0;
}

// Sits behind the player along the camera's heading, not his own, and farther back and higher when
// he is in a vehicle.
Vec3 World::camera_position() const {
    Vec3 f = forward(m_cam_heading);
    double back = player_in_vehicle() ? 6.0 : 3.5;
    double up = player_in_vehicle() ? 2.2 : 1.2;
    return {m_pos.x - f.x * back, m_pos.y - f.y * back, m_pos.z + up};
}

bool World::entity_needed(gb::PoolKind kind, uint32_t index) const {
    const Slot& s = pool(kind).slot(index);
    return (s.record.status & gb::kStatusMissionHeld) || s.tail.player_needs ||
           static_cast<Role>(s.tail.role) == Role::Player;
}

bool World::ped_deletable(uint32_t index) const {
    const Slot& s = pool(gb::PoolKind::Ped).slot(index);
    return s.tail.deletable && static_cast<Role>(s.tail.role) != Role::Player;
}

uint32_t World::entity_interior(gb::PoolKind kind, uint32_t index) const { return pool(kind).slot(index).tail.interior; }

// Refuses only a free slot and the player. The rules on mission entities, seats and undeletable
// peds are in script_may_delete, so a caller who wants them must go through script_delete.
bool World::delete_entity(gb::PoolKind kind, uint32_t index) {
    if (!pool(kind).in_use(index)) return false;
    // The game itself never lets a script take away the player.
    if (kind == gb::PoolKind::Ped && m_player == index) return false;
    despawn(kind, index);
    ++m_stats.deleted_by_script;
    ++m_stats.removed_by_script[static_cast<size_t>(kind)];
    return true;
}

// The test for use comes first because the later ones read the slot.
bool World::script_may_delete(gb::PoolKind kind, uint32_t index) const {
    if (!pool(kind).in_use(index)) return false;
    if (kind == gb::PoolKind::Building || kind == gb::PoolKind::Other) return false;
    if (entity_needed(kind, index)) return false;
    // The player's own car is already covered by entity_needed; this covers another vehicle he has
    // been seated in.
    if (kind == gb::PoolKind::Vehicle && m_seated_in == index) return false;
    if (kind == gb::PoolKind::Ped && !ped_deletable(index)) return false;
    return true;
}

bool World::script_delete(gb::PoolKind kind, uint32_t index) {
    return script_may_delete(kind, index) && delete_entity(kind, index);
}

// ---------------------------------------------------------------------------
// [services]

FrameInputs World::frame_inputs() const {
    FrameInputs in;
    in.frame = m_stats.frames;
    in.vehicles = pool(gb::PoolKind::Vehicle).live();
    in.peds = pool(gb::PoolKind::Ped).live();
    in.objects = pool(gb::PoolKind::Object).live();
    WeatherEffect a = effect_of(m_weather_from), b = effect_of(m_weather_to);
    double f = m_weather_fraction;
    // Rain uses the eased and possibly held level, while storm and fog follow the transition
    // directly.
    in.rain = rain_level();
    in.storm = a.storm + (b.storm - a.storm) * f;
    in.fog = a.fog + (b.fog - a.fog) * f;
    in.night = night();
    in.interior = m_player && player_interior() != 0;
    in.speed = player_speed();
    in.camera_turn = m_cam_rate;
    in.hotspot = m_player ? hotspot_hitches() : 0;
    in.postfx_share = m_timecycle.postfx_share();
    return in;
}

// Overlapping hotspots add up: inside two of 3 and 5 the result is 8. Comparing squares saves the
// root, and a player exactly on the edge is outside.
double World::hotspot_hitches() const {
    double extra = 0;
    for (const Hotspot& h : m_scenario.hotspots) {
        double dx = m_pos.x - h.x, dy = m_pos.y - h.y;
        if (dx * dx + dy * dy < h.radius * h.radius) extra += h.hitches_per_1000;
    }
    return extra;
}

// Holding the rain hides it without touching m_rain, which goes on following the weather. On
// release, the level is the one the weather has reached by then.
double World::rain_level() const { return m_rain_held ? 0.0 : m_rain; }

// Switches without a transition and keeps the schedule from changing the weather until the
// override is cleared. Rain still eases towards the new type. Setting the weather already settled
// renews the override but does not count as a change.
bool World::set_weather_now(uint32_t hash) {
    int32_t idx = weather_index(hash);
    if (idx < 0) return false;
    if (current_weather() != idx || m_weather_from != m_weather_to) ++m_stats.weather_changes;
    m_weather_from = m_weather_to = idx;
    m_weather_fraction = 0;
    m_weather_override = true;
    return true;
}

void World::clear_weather_override() {
    if (!m_weather_override) return;
    m_weather_override = false;
    // Blends over 10 s to the schedule's latest entry. If that entry's type was unknown,
    // begin_transition ignores it and the script's weather stays until the next change.
    begin_transition(m_scheduled, 10);
}

// The visible type flips halfway through a transition.
int32_t World::current_weather() const { return m_weather_fraction >= 0.5 ? m_weather_to : m_weather_from; }

// Indexes the table without a check; this holds because the code that sets the two fields lets no
// negative index through.
World::Transition World::weather_transition() const {
    Transition t;
    t.from = gb::kWeatherTable[m_weather_from].hash;
    t.to = gb::kWeatherTable[m_weather_to].hash;
    t.fraction = m_weather_from == m_weather_to ? 0.0f : static_cast<float>(m_weather_fraction);
    return t;
}

bool World::notify(std::string text) {
    if (!feed_up()) return false;
    ++m_stats.notifications;
    // Copies the text, since the line below moves it away.
    m_messages.push_back({m_time, "", text});
    m_notes.push_back(std::move(text));
    // Drops the oldest note, so the list holds the latest 200.
    if (m_notes.size() > 200) m_notes.erase(m_notes.begin());
    return true;
}

bool World::titled_message(std::string title, std::string text) {
    if (!feed_up()) return false;
    ++m_stats.titled_messages;
    m_messages.push_back({m_time, title, text});
    // The notes list joins title and text with a colon; the message log keeps them apart.
    m_notes.push_back(title + ": " + text);
    if (m_notes.size() > 200) m_notes.erase(m_notes.begin());
    return true;
}

// Logs repeated calls too, but lists each pad and control pair once.
void World::disable_control(uint32_t pad, uint32_t control) {
    // step() empties the list, so it is empty just at the frame's first call; this counts frames,
    // not calls.
    if (m_disabled.empty()) ++m_stats.control_frames;
    m_control_calls.emplace_back(pad, control);
    for (const auto& d : m_disabled)
        if (d.first == pad && d.second == control) return;
    m_disabled.emplace_back(pad, control);
}

}  // namespace sim
