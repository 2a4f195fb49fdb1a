// The order statistics the benchmarks print.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ttr::bench {

// The value at fraction `p` (0 to 1) of the way through the sorted values,
// the rank rounded down; 0 for no values.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// The middle value; of an even count, the upper of the two middle ones.
// 0 for no values.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace ttr::bench
