// quorl_fps: the mod's definition.
#include "mod.h"

quorl::ModDefinition quorl_define_mod() {
    quorl::ModDefinition def;
    def.name = "quorl_fps";
    def.version = "1.0.0";
    def.author = "quorl_fps";
    def.address = "https://github.com/quorl/quorl_fps";
    def.description = 
        "FPS framework: frame-time overlay, adaptive quality governor, perf tiers, benchmarks, hitch log, ambient culler";
    return def;
}
