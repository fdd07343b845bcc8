#pragma once
// Small text helpers of the catalogues: full Unicode lower case, Unicode
// white-space trimming, UTF-8 checks and the folder key of a path.
#include <string>
#include <string_view>

namespace reglas {

// Full Unicode lower case (not ASCII only), language-neutral.
std::string minusculas(std::string_view texto);

// Removes Unicode White_Space characters at both ends.
std::string_view recortar(std::string_view texto);

bool utf8_valido(std::string_view texto);

// Every trailing "\" removed, one character at a time.
std::string_view sin_barras_finales(std::string_view ruta);

// Trim, drop trailing "\", lower case: equal keys name the same folder.
std::string clave_carpeta(std::string_view ruta);

bool empieza_con(std::string_view texto, std::string_view prefijo);

}  // namespace reglas
