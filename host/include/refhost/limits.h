#pragma once

namespace refhost {

// The most threads any host of the modules runs one evaluation on (fnhost
// batch --jobs, the Python package's threads=): a bound that every host
// documents and refuses above, the same for all of them.
inline constexpr unsigned MAX_THREADS = 256;

}  // namespace refhost
