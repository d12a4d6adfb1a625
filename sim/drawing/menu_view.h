// quorl-sim's drawing of the menu view as the user-interface movie draws it
// after `quorl_set`: banner, search bar, up to ten rows and the help line, in
// the view's own units, scaled 1.5 and moved by (-36, -36) onto the stage.
#pragma once

#include "canvas.h"
#include "menu_view_call.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Draws the menu view as the movie does onto a 1920×1080 stage canvas.
void draw_menu_view(Canvas& stage, const MenuViewCall& view);

}  // namespace sim
