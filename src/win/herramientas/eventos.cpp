// The storage-event script answered from a recorded System log: the file
// named by QUORVANE_EVENTOS (a host path) holds the log's events newest first,
// [{t, p, id, n, a, m}] as the script writes them, or {"ahora": <secs>,
// "eventos": [...]} when the recording is read as of that moment instead of
// this machine's clock. The answer keeps what Get-WinEvent's filter keeps
// (the 22 providers, any case; levels 1 to 3; t at or after now minus the
// script's days; an unreadable t stays, so damaged recordings reach the
// reader), the newest 3000, each message cut to 400 characters and trimmed.
// Without the variable the log holds nothing.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "herramienta.h"
#include "win/entorno.h"
#include "win/interno.h"
#include "win/proceso.h"
#include "win/reloj.h"
#include "win/guiones.h"

namespace herramientas {

namespace {

using nlohmann::json;

constexpr std::string_view kProveedores[] = {"disk",     "stornvme", "storahci", "ntfs",     "microsoft-windows-ntfs",
                                             "volmgr",   "partmgr",  "iastora",  "iastorac", "iastoravc",
                                             "iastorv",  "iastorvd", "nvme",     "secnvme",  "amdsata",
                                             "amd_sata", "amdnvme",  "uaspstor", "usbstor",  "storvsc",
                                             "lsi_sas",  "lsi_sas3"};

std::optional<std::uint64_t> dias_del_guion(std::string_view s) {
  const auto i = s.find(win::guiones::kEventosAntes);
  if (i == std::string_view::npos || (i > 0 && s[i - 1] != ';')) return std::nullopt;
  std::size_t j = i + win::guiones::kEventosAntes.size();
  const std::size_t inicio = j;
  std::uint64_t n = 0;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9' && j - inicio < 6) n = n * 10 + std::uint64_t(s[j++] - '0');
  if (j == inicio || s.substr(j) != win::guiones::kEventosDespues) return std::nullopt;
  return n;
}

// "yyyy-MM-ddTHH:mm:ssZ" as Unix seconds; nothing when it is not that form.
std::optional<std::int64_t> segundos(const json& t) {
  if (!t.is_string()) return std::nullopt;
  const std::string s = t.get<std::string>();
  int y, mo, d, h, mi, se;
  char z = 0;
  if (s.size() != 20 || std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se, &z) != 7 ||
      z != 'Z')
    return std::nullopt;
  y -= mo <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return (era * 146097 + doe - 719468) * 86400 + h * 3600 + mi * 60 + se;
}

// The first 400 UTF-16 units, as PowerShell's Substring counts, then trimmed.
std::string mensaje(const json& m) {
  if (!m.is_string()) return "";
  const std::u16string ancho = win::MultiByteToWideChar(m.get<std::string>());
  std::string r = win::WideCharToMultiByte(ancho.substr(0, 400));
  const auto a = r.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return r.substr(a, r.find_last_not_of(" \t\r\n") - a + 1);
}

json respuesta(std::uint64_t dias) {
  json lista = json::array();
  const auto archivo = win::host_variable("QUORVANE_EVENTOS");
  if (!archivo || archivo->empty()) return lista;
  std::ifstream in(*archivo, std::ios::binary);
  json doc = json::parse(in, nullptr, false);
  std::int64_t ahora = std::chrono::duration_cast<std::chrono::seconds>(win::ahora().time_since_epoch()).count();
  if (doc.is_object()) {
    if (auto it = doc.find("ahora"); it != doc.end() && it->is_number_integer()) ahora = it->get<std::int64_t>();
    doc = doc.value("eventos", json::array());
  }
  if (!doc.is_array()) return lista;
  const std::int64_t desde = ahora - std::int64_t(dias) * 86400;
  for (auto& e : doc) {
    if (lista.size() >= 3000) break;
    if (!e.is_object()) continue;
    const json p = e.value("p", json());
    if (!p.is_string()) continue;
    const std::string np = win::interno::lower_ascii(p.get<std::string>());
    bool conocido = false;
    for (auto k : kProveedores) conocido = conocido || np == k;
    if (!conocido) continue;
    if (const json n = e.value("n", json());
        n.is_number_integer() && (n.get<std::int64_t>() < 1 || n.get<std::int64_t>() > 3))
      continue;
    if (auto s = segundos(e.value("t", json())); s && *s < desde) continue;
    if (e.contains("m")) e["m"] = mensaje(e["m"]);
    lista.push_back(std::move(e));
  }
  return lista;
}

}  // namespace

std::optional<win::DWORD> storage_events_answer(Llamada& llamada) {
  const auto it = llamada.registro.find("script");
  if (it == llamada.registro.end() || !it->is_string()) return std::nullopt;
  const auto dias = dias_del_guion(it->get<std::string>());
  if (!dias || recorded_answer_exists(llamada)) return std::nullopt;
  anotar(llamada);
  const json r = respuesta(*dias);
  // ConvertTo-Json of a list of one writes the list all the same (-InputObject).
  std::cout << r.dump(-1, ' ', false, json::error_handler_t::replace) << "\r\n";
  std::cout.flush();
  return 0;
}

}  // namespace herramientas
