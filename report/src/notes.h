// What the readers found wrong in the mod's files: one readable sentence per
// problem, shown at the top of the page.
#pragma once

#include <string>
#include <vector>

namespace report {

using Notes = std::vector<std::string>;

}  // namespace report
