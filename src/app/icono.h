#pragma once
#include <string_view>

namespace app {

// The PNG written as icono-avisos.png for the notification identity.
std::string_view stored_icon_png();

}  // namespace app
