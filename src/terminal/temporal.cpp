/*
 * Serves the commands that pass JSON through a temporary file: one function names the file, a
 * producer fills it, and read_temp_json takes it back and removes it. The member readers then pick
 * values out of the document without throwing, and json_text writes it for output.
 */
#include "plataforma/tiempo.h"
#include "terminal/mensajes.h"
#include "terminal/terminal.h"
#include "win/archivos.h"
#include "win/entorno.h"

namespace terminal {

std::string make_terminal_temp_path() {
  std::string carpeta = win::GetTempPathW();
  if (!carpeta.empty() && carpeta.back() != '\\') carpeta += '\\';
  return carpeta + "quorvane-terminal-" + plataforma::new_random_id() + ".json";
}

std::optional<nlohmann::json> read_temp_json(std::string_view ruta) {
  auto bytes = win::read_file_bytes(ruta);
  win::DeleteFileW(ruta);  // a failed delete changes nothing for the caller
  if (!bytes) return std::nullopt;
  // With exceptions off, bad text gives a discarded value, which the caller gets as nothing, just
  // like an unreadable file.
  nlohmann::json j = nlohmann::json::parse(*bytes, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// The pointer looks into o, so it holds only while o lives and isn't changed.
const nlohmann::json* member(const nlohmann::json& o, const char* k) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(k);
  return it == o.end() ? nullptr : &*it;
}
std::string text_of(const nlohmann::json& o, const char* k) {
  auto m = member(o, k);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}
// A negative number or one stored with decimals, such as 5.0, also reads as 0.
std::uint64_t unsigned_of(const nlohmann::json& o, const char* k) {
  auto m = member(o, k);
  return m && m->is_number_unsigned() ? m->get<std::uint64_t>() : 0;
}

std::string json_text(const nlohmann::json& valor) {
  return valor.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json disk_to_json_value(const std::vector<plataforma::Disco>& discos) {
  nlohmann::json r = nlohmann::json::array();
  for (const auto& d : discos) r.push_back(d);
  // A trial run: dump throws on text that isn't UTF-8, so the caller never gets a value that fails
  // later.
  try {
    (void)r.dump();
  } catch (const nlohmann::json::exception&) {
    return nullptr;
  }
  return r;
}

}  // namespace terminal
