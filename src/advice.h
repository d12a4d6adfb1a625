// An entry of the cached advice list: the advice rules fill the list, ranked
// best first; the overlay's tip line shows the first title and the menu's
// Insights page titles and bodies.
#pragma once

#include "text.h"

namespace fps {

struct Advice {
    quorl::rt::String title;  // short, upper case
    quorl::rt::String body;
    float score = 0.0f;
};

}  // namespace fps
