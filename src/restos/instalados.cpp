/*
 * Gathers the names that installed programs leave in the registry and in the program folders, and
 * decides whether a folder name belongs to one of them. Raw names are collected first, then
 * reduced to lower-case keys of letters and digits, and the folder's key is compared with those.
 * Raw names and keys must not be mixed: the comparison expects both sides to have gone through
 * match_key. A source that cannot be read just contributes fewer names.
 */
#include "restos/instalados.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <optional>

#include "plataforma/carpetas_shell.h"
#include "plataforma/registro_acceso.h"
#include "plataforma/texto.h"
#include "plataforma/texto_windows.h"
#include "plataforma/unicode_c.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/ruta_windows.h"

namespace restos {
namespace {

// Words too common to identify a program. They are dropped only as single words: "Update Tools"
// still yields the key "updatetools", but neither "update" nor "tools". Entries must have the form
// match_key gives.
constexpr std::array<std::string_view, 19> NAME_STOP_WORDS = {
    "tools",    "group",     "games",       "update",       "driver",         "studio",  "player",
    "limited",  "edition",   "version",     "runtime",      "windows",        "service", "systems",
    "software", "microsoft", "corporation", "technologies", "redistributable"};

bool letra_o_cifra(UChar32 c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  // Beyond ASCII, the numeric type also admits characters such as "²", not just decimal digits.
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Pieces of the text between characters that are neither letters nor digits.
std::vector<std::string> trozos(std::string_view s) {
  // The last piece is the one being filled, so the list starts with an empty one.
  std::vector<std::string> r(1);
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    const int32_t inicio = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c >= 0 && letra_o_cifra(c)) {
      r.back().append(s.substr(static_cast<std::size_t>(inicio), static_cast<std::size_t>(i - inicio)));
    } else if (!r.back().empty()) {
      // A new piece opens only after a non-empty one, so "a--b" gives two pieces and no empty one
      // between them.
      r.emplace_back();
    }
  }
  // Drops the piece left open by a final separator, or the initial one when the text had no
  // letters or digits.
  if (r.back().empty()) r.pop_back();
  return r;
}

bool es_parada(std::string_view clave) {
  return std::find(NAME_STOP_WORDS.begin(), NAME_STOP_WORDS.end(), clave) != NAME_STOP_WORDS.end();
}

// The names of the entries directly inside a folder; nothing when it cannot be listed.
std::vector<std::string> nombres_en(const std::string& carpeta) {
  std::vector<std::string> r;
  auto h = win::FindFirstFileExW(carpeta);
  if (!h) return r;
  win::WIN32_FIND_DATAW d;
  while (h->FindNextFileW(d)) r.push_back(d.cFileName);
  return r;
}

std::string sin_barras_finales(std::string s) { return std::string(win::trim_trailing_backslashes(s)); }

struct Vista {
  const win::HKEY& raiz;
  std::string_view ruta;
};
// Machine-wide programs, 32-bit ones on 64-bit Windows, and those of the current user. This order
// is also the order of the names in list_uninstall_entries.
const Vista VISTAS[] = {
    {win::kHkeyLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {win::kHkeyLocalMachine, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {win::kHkeyCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
};

// Each sub-key of each view that opens: its name and the open key (or the error).
template <class F>
void cada_programa(F&& f) {
  for (const auto& v : VISTAS) {
    auto vista = plataforma::open_registry_key(v.raiz, v.ruta, win::kKeyRead);
    if (!vista) continue;
    for (win::DWORD i = 0;; ++i) {
      auto nombre = win::RegEnumKeyExW(*vista, i);
      // The end of the list and a read error both end this view; the next one is still read.
      if (!nombre) break;
      // The result of opening is handed over even when it failed, so `f` must check it before use;
      // the sub-key's name is valid either way.
      f(*nombre, plataforma::open_registry_subkey(*vista, *nombre, win::kKeyRead));
    }
  }
}

}  // namespace

// Joins the pieces without separators, so spelling variants meet: "Foo-Bar 2.0" and "foobar 20"
// both give "foobar20". A name with no letters or digits gives an empty key.
std::string match_key(std::string_view nombre) {
  std::string r;
  for (const auto& t : trozos(nombre)) r += t;
  return plataforma::to_lower_unicode(r);
}

std::string capitalize_first(std::string_view texto) {
  if (texto.empty()) return {};
  const auto* p = reinterpret_cast<const std::uint8_t*>(texto.data());
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(p, i, static_cast<int32_t>(texto.size()), c);
  // Ill-formed first bytes cannot be mapped, so the text comes back unchanged.
  if (c < 0) return std::string(texto);
  return plataforma::map_case_unicode(texto.substr(0, static_cast<std::size_t>(i)), true) +
         std::string(texto.substr(static_cast<std::size_t>(i)));
}

std::vector<std::string> list_uninstall_entries() {
  std::vector<std::string> r;
  cada_programa([&](const std::string&, const win::Resultado<win::HKEY>& clave) {
    if (!clave) return;
    if (auto n = plataforma::read_registry_text(*clave, "DisplayName")) r.push_back(plataforma::to_lower_unicode(*n));
  });
  return r;
}

// Works in stages, each relying on the one before: `C:\Apps\Foo\foo.exe,0` loses ",0", then
// "foo.exe" is seen as a file because of its dot, and the step up to "C:\Apps\Foo" gives "Foo".
std::string folder_name_from_value(std::string_view valor) {
  std::string s(plataforma::trim_unicode_space(valor));
  std::size_t a = 0, b = s.size();
  while (a < b && s[a] == '"') ++a;
  while (b > a && s[b - 1] == '"') --b;
  s = s.substr(a, b - a);
  if (const auto coma = s.find(','); coma != std::string::npos) s.resize(coma);
  s = sin_barras_finales(std::move(s));
  auto corte = s.rfind('\\');
  const std::string_view ultimo =
      corte == std::string::npos ? std::string_view(s) : std::string_view(s).substr(corte + 1);
  const auto punto = ultimo.rfind('.');
  // A dot in first position does not make a file, so a folder such as ".foo" is kept as the name.
  if (punto != std::string_view::npos && punto > 0) {
    // A bare file name has no folder above it to report.
    if (corte == std::string::npos) return {};
    s = sin_barras_finales(s.substr(0, corte));
    corte = s.rfind('\\');
  }
  return corte == std::string::npos ? s : s.substr(corte + 1);
}

// Collects widely, repeats included: a name missed here could make the folder of an installed
// program look like a leftover. installed_name_tokens removes the duplicates later.
std::vector<std::string> installed_names() {
  std::vector<std::string> r;
  cada_programa([&](const std::string& nombre, const win::Resultado<win::HKEY>& clave) {
    // The sub-key's own name is kept even if the key does not open.
    r.push_back(nombre);
    if (!clave) return;
    for (std::string_view v : {"DisplayName", "Publisher"})
      if (auto t = plataforma::read_registry_text(*clave, v)) r.push_back(*t);
    for (std::string_view v : {"InstallLocation", "DisplayIcon", "UninstallString"})
      if (auto t = plataforma::read_registry_text(*clave, v))
        if (auto c = folder_name_from_value(*t); !c.empty()) r.push_back(std::move(c));
  });
  for (std::string_view var : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"})
    if (auto c = win::GetEnvironmentVariableW(var))
      for (auto& n : nombres_en(*c)) r.push_back(std::move(n));
  if (auto perfil = win::GetEnvironmentVariableW("USERPROFILE"))
    for (auto& n : nombres_en(sin_barras_finales(*perfil) + "\\scoop\\apps")) r.push_back(std::move(n));
  if (auto local = win::GetEnvironmentVariableW("LOCALAPPDATA"))
    for (std::string_view sub : {"Packages", "Programs"})
      for (auto& n : nombres_en(sin_barras_finales(*local) + "\\" + std::string(sub))) {
        // A package folder such as "Acme.Notas_abc123" is cut at the first underscore and split at
        // the dots, giving "Acme" and "Notas"; the full name follows below. Without an underscore
        // the whole name is split.
        const std::string antes = n.substr(0, n.find('_'));
        for (std::size_t p = 0;;) {
          const auto q = antes.find('.', p);
          r.push_back(antes.substr(p, q == std::string::npos ? std::string::npos : q - p));
          if (q == std::string::npos) break;
          p = q + 1;
        }
        r.push_back(std::move(n));
      }
  return r;
}

std::vector<std::string> installed_name_tokens(const std::vector<std::string>& nombres) {
  std::vector<std::string> r;
  for (const auto& n : nombres) {
    // Lengths are in bytes. A whole name needs 3 and a single word 4: "Foo Player 3" gives just
    // "fooplayer3", as "foo" and "3" are too short and "player" is a stop word.
    if (auto k = match_key(n); k.size() >= 3) r.push_back(std::move(k));
    for (const auto& t : trozos(n))
      if (auto k = match_key(t); k.size() >= 4 && !es_parada(k)) r.push_back(std::move(k));
  }
  std::sort(r.begin(), r.end());
  // std::unique removes only neighbours, so the sort has to come first.
  r.erase(std::unique(r.begin(), r.end()), r.end());
  return r;
}

// Matches on equality or on containment either way: "acme" lies within the token "acmenotas", and
// the token "notas" lies within "notasdata". The minimum lengths of 4 and 5 keep short fragments
// from matching unrelated names. Containment can hit at any position, so the tokens are scanned in
// turn instead of searched by order.
bool name_is_installed(const std::vector<std::string>& tokens, std::string_view n) {
  for (const auto& t : tokens) {
    if (t == n) return true;
    if (n.size() >= 4 && t.find(n) != std::string::npos) return true;
    if (t.size() >= 5 && n.find(t) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace restos
