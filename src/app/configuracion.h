#pragma once
// Values fixed when the program is built.
namespace app {

inline constexpr const char* NOMBRE_PRODUCTO = "Quorvane";
inline constexpr const char* VERSION = "1.0.0";
inline constexpr const char* ID_APLICACION = "com.quorvane.app";

#ifndef QUORVANE_DIRECCION_WEB
#define QUORVANE_DIRECCION_WEB "https://quorvane.app"
#endif
#ifndef QUORVANE_DIRECCION_RECOMENDACIONES
#define QUORVANE_DIRECCION_RECOMENDACIONES "https://recomendaciones.quorvane.app"
#endif
inline constexpr const char* DIRECCION_WEB = QUORVANE_DIRECCION_WEB;
inline constexpr const char* DIRECCION_RECOMENDACIONES = QUORVANE_DIRECCION_RECOMENDACIONES;

}  // namespace app
