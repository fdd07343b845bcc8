/*
 * Makes the pause before a reread a real sleep of the calling thread.
 */
#include <thread>

#include "superficie/costuras.h"

namespace superficie::costuras {

void reread_sleep(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

}  // namespace superficie::costuras
