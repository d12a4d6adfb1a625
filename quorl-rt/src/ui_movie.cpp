// The embedded movie's block: its bytes and size come from ui_movie_data.S.
#include "ui_movie.h"

#include <stdint.h>

#ifdef _WIN32
#define QUORL_LOCAL_DATA
#else
#define QUORL_LOCAL_DATA __attribute__((visibility("hidden")))
#endif

extern "C" {
QUORL_LOCAL_DATA extern const char quorl_ui_movie_bytes[];
QUORL_LOCAL_DATA extern const uint64_t quorl_ui_movie_size;
}

namespace quorl::rt {

Str ui_movie() { return Str(quorl_ui_movie_bytes, static_cast<size_t>(quorl_ui_movie_size)); }

}  // namespace quorl::rt
