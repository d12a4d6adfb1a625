// What the files of the game services (game.h) share among themselves; not
// for mods.
#pragma once

#include "command.h"
#include "engine.h"
#include "error.h"
#include "game.h"

namespace quorl {

// game.cpp: the profile, or "not supported in this build yet: {what}".
rt::Result<const rt::GameProfile*> profile_for(Str what);
// game.cpp: a command of no arguments and `results` result words.
rt::Status simple_command(const rt::CommandSpec& command, rt::CommandContext& context, uint32_t results);
// game.cpp: a command whose argument is one entity, passed as (script handle,
// address).
rt::Status entity_command(const rt::CommandSpec& command, const EntityRef& ref, uint32_t handle,
                          rt::CommandContext& context, uint32_t results);

// entities.cpp: a command about one entity that answers yes or no.
rt::Result<bool> ask_entity(const rt::CommandSpec& command, const EntityRef& ref, uint32_t handle);
// entities.cpp: forgets every spawned entity.
void forget_spawned();

// weather.cpp: clears the weather lock.
void forget_weather_lock();

}  // namespace quorl
