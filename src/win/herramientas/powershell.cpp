#include <sodium.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>
#include <optional>
#include <string_view>

#include "herramienta.h"
#include "win/entorno.h"
#include "win/interno.h"
#include "win/proceso.h"
#include "win/guiones.h"

namespace herramientas {

namespace {

std::string minusculas(std::string_view s) { return win::interno::lower_ascii(s); }

// PowerShell takes any unambiguous prefix of a parameter name.
bool es_parametro(std::string_view arg, std::string_view nombre, std::size_t minimo) {
  if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return false;
  const std::string a = minusculas(arg.substr(1));
  return a.size() >= minimo && std::string_view(nombre).starts_with(a);
}

std::optional<std::string> decodificar(const std::string& base64) {
  std::string bytes(base64.size(), '\0');
  std::size_t largo = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), base64.data(), base64.size(),
                        nullptr, &largo, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      largo % 2 != 0)
    return std::nullopt;
  std::u16string ancho(largo / 2, u'\0');
  for (std::size_t i = 0; i < ancho.size(); ++i)
    ancho[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  return win::WideCharToMultiByte(ancho);
}

}  // namespace

// The five characters PowerShell reads as a single quote.
std::size_t single_quote_length(std::string_view s, std::size_t i) {
  if (i < s.size() && s[i] == '\'') return 1;
  if (i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80) {
    const auto c = static_cast<unsigned char>(s[i + 2]);
    if (c >= 0x98 && c <= 0x9B) return 3;  // U+2018..U+201B
  }
  return 0;
}

std::optional<std::string> single_quoted_text(std::string_view s, std::size_t& i) {
  std::string r;
  while (i < s.size()) {
    if (std::size_t q = single_quote_length(s, i)) {
      if (std::size_t q2 = single_quote_length(s, i + q)) {
        r.append(s.substr(i, q));
        i += q + q2;
        continue;
      }
      i += q;
      return r;
    }
    r += s[i++];
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> encajar(std::string_view script, std::string_view plantilla) {
  constexpr std::string_view N = win::guiones::kNumero, T = win::guiones::kTexto;
  std::vector<std::string> valores;
  std::size_t i = 0, j = 0;
  while (j < plantilla.size()) {
    if (plantilla.substr(j).starts_with(N)) {
      std::string n;
      while (i < script.size() && script[i] >= '0' && script[i] <= '9' && n.size() < 20) n += script[i++];
      if (n.empty() || (n.size() > 1 && n[0] == '0')) return std::nullopt;
      valores.push_back(n);
      j += N.size();
    } else if (plantilla.substr(j).starts_with(T)) {
      const std::size_t q = single_quote_length(script, i);
      if (!q) return std::nullopt;
      i += q;
      auto t = single_quoted_text(script, i);
      if (!t) return std::nullopt;
      valores.push_back(*t);
      j += T.size();
    } else {
      if (i >= script.size() || script[i] != plantilla[j]) return std::nullopt;
      ++i, ++j;
    }
  }
  if (i != script.size()) return std::nullopt;
  return valores;
}

namespace {

struct Elevacion {
  std::string programa;
  std::string argumentos;
};

// The script that starts a program elevated and passes its exit code on.
std::optional<Elevacion> script_de_elevacion(std::string_view script) {
  auto v = encajar(script, win::guiones::kElevacion);
  if (!v || v->size() != 2) return std::nullopt;
  return Elevacion{(*v)[0], (*v)[1]};
}

// QUORVANE_CONSENTIMIENTO=esperar:<host path>: the prompt stays open (the
// file <path>.abierto says so) until <path> exists; a test changes the
// machine meanwhile.
void esperar_permiso(const std::string& modo) {
  const std::string archivo = modo.substr(std::string_view("esperar:").size());
  std::ofstream(archivo + ".abierto") << "";
  for (int i = 0; i < 60000 && !std::ifstream(archivo); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

win::DWORD elevar(const Elevacion& e) {
  const std::string consentimiento = win::host_variable("QUORVANE_CONSENTIMIENTO").value_or("");
  if (consentimiento.starts_with("esperar:")) esperar_permiso(consentimiento);
  if (consentimiento == "rechazar") return win::kErrorCancelled;
  win::InicioProceso inicio;
  inicio.programa = e.programa;
  inicio.argumentos = win::split_windows_arguments(e.argumentos);
  inicio.salida = win::Manejador::nulo;  // -WindowStyle Hidden: a console of its own, unseen
  inicio.errores = win::Manejador::heredado;
  inicio.entorno.emplace_back("QUORVANE_ELEVADO", "1");
  // cmd.exe reads its own command line, quotes and all.
  inicio.entorno.emplace_back("QUORVANE_LINEA_COMANDO", e.argumentos);
  auto p = win::Proceso::CreateProcessW(inicio);
  if (!p) return win::kErrorCancelled;  // Start-Process failed: the catch block
  p->WaitForSingleObject();
  auto codigo = p->GetExitCodeProcess();
  return codigo ? *codigo : win::kErrorCancelled;
}

}  // namespace

win::DWORD powershell(Llamada& llamada) {
  const auto& args = llamada.argumentos;
  std::optional<std::string> script;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (es_parametro(args[i], "encodedcommand", 1) || minusculas(args[i]) == "-ec") {
      if (i + 1 >= args.size() || !(script = decodificar(args[i + 1]))) {
        std::cerr << "powershell.exe: -EncodedCommand no es Base64 de UTF-16LE\n";
        return 1;
      }
      break;
    }
    if (es_parametro(args[i], "command", 1)) {
      // The rest of the line is the command, joined by blanks.
      std::string unido;
      for (std::size_t j = i + 1; j < args.size(); ++j) unido += (j > i + 1 ? " " : "") + args[j];
      script = unido;
      break;
    }
  }
  if (script) {
    llamada.comando = *script;
    llamada.registro["script"] = *script;
    if (auto e = script_de_elevacion(*script)) {
      anotar(llamada);
      return elevar(*e);
    }
    if (auto r = disk_inventory_answer(llamada)) return *r;
    if (auto r = erase_script_answer(llamada)) return *r;
    if (auto r = reliability_counters_answer(llamada)) return *r;
    if (auto r = storage_events_answer(llamada)) return *r;
    if (auto r = volume_security_answer(llamada)) return *r;
  }
  return responder(llamada);
}

}  // namespace herramientas
