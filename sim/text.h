// Small text helpers of quorl-sim's own output (the summary, the plot).
#pragma once

#include <ios>
#include <sstream>
#include <string>

namespace sim {

// A number with `decimals` digits after the point.
inline std::string fixed(double v, int decimals) {
    std::ostringstream ss;
    ss.setf(std::ios::fixed);
    ss.precision(decimals);
    ss << v;
    return ss.str();
}

}  // namespace sim
