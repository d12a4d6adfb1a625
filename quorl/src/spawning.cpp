// Spawning: a model is checked, requested from the game when it is not
// loaded (an automatic request, kept until a spawn uses it or 60 s have
// passed), and an entity of it made and registered as this mod's.
#include "command.h"
#include "fmt.h"
#include "game_features.h"
#include "link.h"
#include "log.h"
#include "runtime.h"

namespace quorl {

using namespace rt;
namespace gb = game_build;

namespace {

constexpr uint64_t kUnusedRequestMs = 60000;

// Clears the arguments first, so one context can serve several commands in a row; a caller reads
// its results before passing the context on to the next command.
Status model_command(const CommandSpec& command, uint32_t model, CommandContext& c, uint32_t results) {
    reset_args(c);
    push_args(c, {model});
    return run_command(command, c, results);
}

// How the log names a model: "model 0x1a2b3c4d".
String model_text(uint32_t model) { return format("model {:#010x}", model); }

// The index stays good only until the list changes, since removal moves the last entry into the
// gap; -1 means no request is held.
int64_t find_request(const Vec<ModelRequest>& requests, uint32_t model) {
    for (size_t i = 0; i < requests.size(); ++i)
        if (requests[i].model == model) return static_cast<int64_t>(i);
    return -1;
}

}  // namespace

// Never waits for a model: the first call for an unloaded one requests it and returns
// ModelStreaming, and the caller tries again later with the same hash.
Result<EntityRef> spawn_entity(Runtime& runtime, PoolKind kind, uint32_t model_hash, Vec3 at, float heading,
                               uint64_t now_ms) {
    if (kind != PoolKind::Ped && kind != PoolKind::Vehicle && kind != PoolKind::Object)
        return RuntimeError::invalid("only peds, vehicles and objects can be spawned");
    // A finite number minus itself is 0, while infinity or NaN gives NaN, which equals nothing, so
    // one test rejects both.
    bool finite = at.x - at.x == 0.0f && at.y - at.y == 0.0f && at.z - at.z == 0.0f && heading - heading == 0.0f;
    if (!finite) return RuntimeError::invalid("the place is not a number");
    CommandContext c;
    if (Status s = model_command(gb::kModelKind, model_hash, c, 2); !s) return s.error();
    if (!result_bool(c, 0)) return RuntimeError::of(ErrorKind::NoSuchModel);
    if (result_u32(c, 1) != static_cast<uint32_t>(kind)) return RuntimeError::of(ErrorKind::WrongModelKind);

    Vec<ModelRequest>& requests = runtime.features.model_requests;
    int64_t request = find_request(requests, model_hash);
    if (Status s = model_command(gb::kModelLoaded, model_hash, c, 1); !s) return s.error();
    if (!result_bool(c, 0)) {
        // A repeated try finds the entry and keeps its first requested_ms: asked for at 10000 and
        // tried again at 50000, the model is still due for release at 70000.
        if (request < 0) {
            if (Status s = model_command(gb::kRequestModel, model_hash, c, 0); !s) return s.error();
            requests.push(ModelRequest{model_hash, now_ms});
        }
        return RuntimeError::of(ErrorKind::ModelStreaming);
    }

    reset_args(c);
    push_args(c, {static_cast<uint64_t>(kind), model_hash, word_f32(at.x), word_f32(at.y), word_f32(at.z),
                  word_f32(heading)});
    if (Status s = run_command(gb::kCreateEntity, c, 2); !s) return s.error();
    // A zero handle means nothing was made. The error return below leaves the request listed, for
    // a later spawn or the timeout to release.
    std::optional<EntityRef> ref = c.results[1] == 0 ? std::nullopt : entity_ref(kind, c.results[1]);
    if (!ref) return RuntimeError::refused("the game made no entity");
    register_spawned(*ref);
    // The entity keeps its model loaded; the request has done its work.
    if (request >= 0) {
        (void)model_command(gb::kReleaseModel, model_hash, c, 0);
        requests.swap_remove(static_cast<size_t>(request));
    }
    return *ref;
}

void release_unused_models(Runtime& runtime, uint64_t now_ms) {
    Vec<ModelRequest>& requests = runtime.features.model_requests;
    // Walks from the end because swap_remove fills the gap with the last entry, which this order
    // has already checked.
    for (size_t i = requests.size(); i-- > 0;) {
        // A copy, since the log line needs the model after its slot is gone.
        ModelRequest q = requests[i];
        if (elapsed(q.requested_ms, now_ms) < kUnusedRequestMs) continue;
        CommandContext c;
        (void)model_command(gb::kReleaseModel, q.model, c, 0);
        requests.swap_remove(i);
        log_fmt("{}: released the automatic request (no spawn used it)", model_text(q.model));
    }
}

// Releases each listed request whatever its age, then empties the list so that none is released
// twice.
void release_automatic_requests(Runtime& runtime) {
    Vec<ModelRequest>& requests = runtime.features.model_requests;
    for (const ModelRequest& q : requests) {
        CommandContext c;
        (void)model_command(gb::kReleaseModel, q.model, c, 0);
    }
    requests.clear();
}

}  // namespace quorl
