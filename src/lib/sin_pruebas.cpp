#include "lib/costuras.h"

namespace lib::costuras {

std::function<std::chrono::steady_clock::time_point()> pacer_clock() { return {}; }

}  // namespace lib::costuras
