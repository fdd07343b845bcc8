#pragma once
// The user's personal folders and the path keys that decide whether a path
// may be touched.
#include <string>
#include <string_view>
#include <vector>

#include "escaneo/nube.h"
#include "plataforma/carpetas_shell.h"
#include "plataforma/rutas_protegidas.h"

namespace escaneo {

// Desktop, Documents, Pictures, Videos, Music and Downloads as Explorer
// records them (the layer's answer).
using plataforma::user_shell_folders;
using plataforma::UserShellFolder;

// The comparison key of a path (the layer's rule, shared with the
// protected-path test).
using plataforma::normalize_slashes;

bool matches_protected_prefix(const std::vector<std::string>& carpetas, std::string_view clave);
bool matches_protected_pattern(std::string_view base, const std::vector<std::string>& sufijos, std::string_view clave);
// The key names a cloud root folder itself.
bool strip_trailing_separators(const std::vector<RaizNube>& raices, std::string_view clave);

using plataforma::expand_percent_variables;

}  // namespace escaneo
