#pragma once
// The media files made by tests/fixtures/medios/hacer.sh and the durations
// ffprobe gave for them (esperado.txt).
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace prueba {

inline std::string media_fixture(const std::string& nombre) {
  std::ifstream f(std::string(QUORVANE_FIXTURES) + "/medios/" + nombre, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline std::map<std::string, double> ffprobe_durations() {
  std::map<std::string, double> r;
  std::istringstream s(media_fixture("esperado.txt"));
  std::string nombre;
  double segundos;
  while (s >> nombre >> segundos) r[nombre] = segundos;
  return r;
}

}  // namespace prueba
