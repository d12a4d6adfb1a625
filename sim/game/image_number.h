// A number field of an image line, read as the runtime's movie reads it
// (ActionScript's Number() of the field, which the C library's strtod
// matches for the fields the mod writes).
#pragma once

#include <string_view>

namespace sim {

// The value of the whole field; NaN when it is empty or no number (some of it
// left unread). Always the value strtod gives for the field.
double image_number(std::string_view field);

}  // namespace sim
