#pragma once
// The built web interface compiled into the program, each file compressed
// with Brotli. A build made without the interface (configured with
// QUORVANE_SIN_INTERFAZ=ON) holds no files.
#include <optional>
#include <string>
#include <string_view>

namespace interfaz {

// The file at this path below the interface's root ("index.html",
// "assets/x.js"), decompressed; nothing when it is not there.
std::optional<std::string> leer_recurso(std::string_view ruta);

// The same file's stored Brotli bytes, as a browser that accepts "br" takes
// them; nothing when it is not there.
std::optional<std::string_view> recurso_comprimido(std::string_view ruta);

// Whether this build carries the interface.
bool hay_interfaz();

}  // namespace interfaz
