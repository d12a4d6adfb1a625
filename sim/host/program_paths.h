// Where quorl-sim finds its own things: the folder of the program, the mod
// library its subcommands load when none is named, and a work folder of this
// process's own.
#pragma once

#include <string>

namespace sim {

// Notes the program's path (argv[0]) for program_dir().
void set_program_path(const std::string& argv0);
// The folder of the program set_program_path was given, or empty.
const std::string& program_dir();
// The quorl_fps library the subcommands load when no --mod is given:
// $QUORL_MOD when set, else the one beside quorl-sim (installed) or one folder
// up (the build puts quorl-sim in sim/ below the library).
std::string default_mod_library();
// "{temp folder}/{name}-{process id}": a work folder of this process's own, so
// that subcommands run side by side keep apart.
std::string process_temp_dir(const std::string& name);

}  // namespace sim
