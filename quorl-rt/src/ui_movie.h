// The user-interface movie the runtime carries: a GFx movie file (an SWF file
// with the signature "GFX", version 10) built from the ActionScript sources in
// quorl-rt/movie/ and embedded in the library as one constant block.
#pragma once

#include "text.h"

namespace quorl::rt {

// The movie's bytes, from the signature on.
Str ui_movie();

}  // namespace quorl::rt
