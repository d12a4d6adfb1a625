// Placeholder until the movie's build embeds the real file.
#include "ui_movie.h"

namespace quorl::rt {

namespace {
constexpr char kPlaceholder[] = "GFX\x0a\x08\x00\x00\x00";
}

Str ui_movie() { return Str(kPlaceholder, sizeof kPlaceholder - 1); }

}  // namespace quorl::rt
