#pragma once
// A record written as a JSON object from one list of its fields, in order:
//   return plataforma::json_de_campos(d, "ruta", &VirtualDisk::ruta, "bytes", &VirtualDisk::bytes);
// An empty optional is null; a nested record, alone or in a list, is written
// by its own to_json.
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace plataforma {

namespace detalle_campos {

template <class T, class = void>
struct TieneToJson : std::false_type {};
template <class T>
struct TieneToJson<T, std::void_t<decltype(to_json(std::declval<const T&>()))>> : std::true_type {};

template <class T>
nlohmann::ordered_json valor(const T& v);
template <class T>
nlohmann::ordered_json valor(const std::optional<T>& v);
template <class T>
nlohmann::ordered_json valor(const std::vector<T>& v);

template <class T>
nlohmann::ordered_json valor(const T& v) {
  if constexpr (TieneToJson<T>::value) return to_json(v);
  else return nlohmann::ordered_json(v);
}
template <class T>
nlohmann::ordered_json valor(const std::optional<T>& v) {
  return v ? valor(*v) : nlohmann::ordered_json(nullptr);
}
template <class T>
nlohmann::ordered_json valor(const std::vector<T>& v) {
  if constexpr (TieneToJson<T>::value) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (const auto& x : v) a.push_back(to_json(x));
    return a;
  } else {
    return nlohmann::ordered_json(v);
  }
}

template <class T>
void poner(nlohmann::ordered_json&, const T&) {}
template <class T, class M, class... Resto>
void poner(nlohmann::ordered_json& j, const T& v, std::string_view nombre, M T::*campo, Resto&&... resto) {
  j[std::string(nombre)] = valor(v.*campo);
  poner(j, v, std::forward<Resto>(resto)...);
}

}  // namespace detalle_campos

template <class T, class... Campos>
nlohmann::ordered_json json_de_campos(const T& v, Campos&&... campos) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  detalle_campos::poner(j, v, std::forward<Campos>(campos)...);
  return j;
}

}  // namespace plataforma
