/*
 * Decides whether a disk may be erased and, on request, erases it through diskpart in an elevated
 * PowerShell script. borrado_comprobar makes the offer: it gathers the facts, lets decide_erase
 * judge them and keeps the identity of an accepted disk in a mutex-guarded map. run_secure_erase
 * then repeats the checks on a fresh inventory, compares the disk with that identity, runs the
 * script and judges the outcome from another inventory and the log. A disk number can pass to
 * another disk, so identities rather than numbers link these steps. Before the run, a failed role,
 * in-use or identity query leads to a refusal.
 */
#include "superficie/borrado.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include "idioma/idioma.h"
#include "lib/operaciones.h"
#include "plataforma/programas.h"
#include "plataforma/registro_acceso.h"
#include "plataforma/texto_windows.h"
#include "plataforma/texto.h"
#include "tubo/fase.h"
#include "win/archivos.h"
#include "win/disco_exclusivo.h"
#include "win/entorno.h"
#include "win/errores.h"
#include "win/proceso.h"
#include "win/reloj.h"
#include "win/guiones.h"
#include "plataforma/campos_json.h"

namespace superficie {

namespace {

using ojson = nlohmann::ordered_json;

std::string recortado(std::string_view s) { return std::string(plataforma::trim_unicode_space(s)); }

// Without this, drive_letter_of would find no letter in "\\?\C:\datos", because it expects the
// colon as the second character.
std::string sin_prefijo_largo(std::string_view ruta) {
  while (ruta.starts_with("\\\\?\\")) ruta.remove_prefix(4);
  return std::string(ruta);
}

// Full path from the system directory, so the search path has no say in which program runs.
std::string powershell_path() { return win::GetSystemDirectoryW() + "\\WindowsPowerShell\\v1.0\\powershell.exe"; }
std::string diskpart_path() { return win::GetSystemDirectoryW() + "\\diskpart.exe"; }

// PowerShell expands neither variables nor escapes inside single quotes, so text values meant for
// a script go through here.
std::string comillas(std::string_view s) { return "'" + plataforma::quote_powershell_single(s) + "'"; }

}  // namespace

ojson to_json(const EraseCheck& c) {
  using E = EraseCheck;
  // Arguments alternate between a JSON key and the member it shows; a new field needs both, side
  // by side.
  return plataforma::json_de_campos(c, "numero", &E::numero, "modelo", &E::modelo, "serie", &E::serie, "tamano",
                                    &E::tamano, "medio", &E::medio, "bus", &E::bus, "se_puede", &E::se_puede, "motivo",
                                    &E::motivo, "dispositivo", &E::dispositivo, "comandos", &E::comandos,
                                    "segundos_estimados", &E::segundos_estimados);
}

std::string erase_reason_text(EraseReason r) {
  switch (r) {
    case EraseReason::windows:
      return idioma::pick_language_text("Este disco tiene el Windows que estás usando: Quorvane nunca lo borra.",
                                        "This drive has the Windows you're using: Quorvane never erases it.");
    case EraseReason::arranque:
      return idioma::pick_language_text("Este disco tiene la partición con la que arranca la PC: Quorvane no lo borra.",
                                        "This drive has the partition the PC boots from: Quorvane doesn't erase it.");
    case EraseReason::paginacion:
      return idioma::pick_language_text("Windows usa este disco para el archivo de paginación: Quorvane no lo borra.",
                                        "Windows uses this drive for the page file: Quorvane doesn't erase it.");
    case EraseReason::carpeta_datos:
      return idioma::pick_language_text(
          "Este disco tiene la carpeta de datos de Quorvane o la carpeta temporal: Quorvane no lo borra.",
          "This drive has Quorvane's data folder or the temporary folder: Quorvane doesn't erase it.");
    case EraseReason::programa:
      return idioma::pick_language_text("Quorvane está instalada en este disco: no se puede borrar desde aquí.",
                                        "Quorvane is installed on this drive: it can't be erased from here.");
    case EraseReason::compuesto:
      return idioma::pick_language_text(
          "Este disco es parte de un volumen que usa más de un disco (disco dinámico o Espacios de "
          "almacenamiento): borrarlo rompería ese volumen. Quorvane no lo borra.",
          "This drive is part of a volume that spans more than one drive (dynamic disk or Storage Spaces): "
          "erasing it would break that volume. Quorvane doesn't erase it.");
    case EraseReason::en_uso:
      return idioma::pick_language_text(
          "Este disco está en uso por otro programa: ciérralo (o desmonta el disco) y vuelve a comprobar. Quorvane "
          "no lo borra mientras tanto.",
          "This drive is in use by another program: close it (or unmount the drive) and check again. Quorvane "
          "doesn't erase it meanwhile.");
    // Leaves the switch for the text below it, which therefore also serves any value without a
    // case of its own.
    case EraseReason::sin_comprobar:
      break;
  }
  return idioma::pick_language_text(
      "No se pudo comprobar que el sistema no use este disco: por seguridad, no se ofrece borrarlo.",
      "It couldn't be checked that the system doesn't use this drive: for safety, erasing it isn't offered.");
}

// Looks at the first two characters only: "c:\pagefile.sys" and "C:" both give 'C'. An empty text,
// a network path or a non-ASCII letter gives nothing.
std::optional<char> drive_letter_of(std::string_view texto) {
  if (texto.size() < 2 || texto[1] != ':') return std::nullopt;
  const char c = texto[0];
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::nullopt;
  return plataforma::ascii_upper(c);
}

// Divides the size by an assumed speed in MiB per second and rounds up: 1000000000000 bytes on
// NVMe at 900 give 1059.6, so 1060 seconds. For hard disks and unknown media the speed is 70% of
// the typical one, with a floor that also avoids dividing by zero when that is 0.
std::uint64_t estimate_erase_seconds(std::uint64_t tamano, std::string_view medio, std::string_view bus,
                                     std::uint64_t tipica) {
  std::string bus_alto(bus);
  // Upper-cased so that "NVMe" in any spelling matches the search below.
  for (auto& c : bus_alto) c = plataforma::ascii_upper(c);
  double r = 0;
  if (medio == "HDD") r = std::max(0.7 * double(tipica), 40.0);
  else if (bus_alto.find("NVME") != std::string::npos) r = 900;
  else if (medio == "SSD") r = 350;
  else r = std::max(0.7 * double(tipica), 20.0);
  const double s = std::ceil(double(tamano) / (r * 1048576.0));
  if (!(s > 0)) return 0;  // also NaN
  // As a double this constant is 2^64, the first value that no longer fits in the result, so the
  // cast below is reached only with figures in range.
  if (s >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return std::uint64_t(s);
}

std::vector<char> page_file_letters(const std::vector<std::string>& textos, char sistema) {
  std::vector<char> r;
  for (const auto& t : textos) {
    std::string_view s = plataforma::trim_unicode_space(t);
    if (s.starts_with("\\??\\")) s.remove_prefix(4);
    std::optional<char> l;
    if (s.starts_with("?:")) l = sistema;
    else l = drive_letter_of(s);
    if (l) r.push_back(*l);
  }
  // std::unique only drops neighbours, so the sort has to come first.
  std::sort(r.begin(), r.end());
  r.erase(std::unique(r.begin(), r.end()), r.end());
  return r;
}

// Splits a REG_MULTI_SZ value, which is UTF-16LE text with a zero after each string. The bytes 43
// 00 3A 00 00 00 00 00 give the single text "C:". An odd number of bytes cannot be UTF-16 and
// yields nothing.
std::optional<std::vector<std::string>> multi_string_texts(std::string_view bytes) {
  if (bytes.size() % 2) return std::nullopt;
  std::vector<std::string> r;
  std::u16string actual;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Low byte first. The casts to unsigned char keep bytes from 0x80 up from being sign-extended
    // into the upper half.
    const char16_t u = char16_t(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (u != 0) {
      actual.push_back(u);
      continue;
    }
    if (actual.empty()) break;  // the empty string ends the list
    r.push_back(win::WideCharToMultiByte(actual));
    actual.clear();
  }
  // Keeps a last string whose closing zero is absent.
  if (!actual.empty()) r.push_back(win::WideCharToMultiByte(actual));
  return r;
}

// Lists the letters whose disks must be kept, each with its reason. A letter can appear more than
// once, and decide_erase takes the first match, so the order of the additions below decides which
// reason is given.
std::optional<std::vector<ProtectedLetter>> protected_drive_letters(std::string_view carpeta_datos) {
  std::vector<ProtectedLetter> r;
  // Stands in when SystemDrive is unset or does not begin with a drive letter.
  char sistema = 'C';
  if (auto v = win::GetEnvironmentVariableW("SystemDrive"))
    if (auto l = drive_letter_of(*v)) sistema = *l;
  r.push_back({sistema, EraseReason::windows});

  auto clave = plataforma::open_registry_key(
      win::kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management", win::kKeyRead);
  // Returning nothing, instead of a shorter list, makes decide_erase answer "sin_comprobar" and
  // refuse.
  if (!clave) return std::nullopt;
  std::vector<std::string> textos;
  // The first value holds the page files in use now, the second those configured, so a drive
  // counts if either names it.
  for (const char* nombre : {"ExistingPageFiles", "PagingFiles"}) {
    auto v = plataforma::read_registry_string(*clave, nombre);
    if (!v || v->tipo != win::kRegMultiSz) continue;
    if (auto t = multi_string_texts(v->datos)) textos.insert(textos.end(), t->begin(), t->end());
  }
  for (char l : page_file_letters(textos, sistema)) r.push_back({l, EraseReason::paginacion});

  if (auto l = drive_letter_of(sin_prefijo_largo(carpeta_datos))) r.push_back({*l, EraseReason::carpeta_datos});
  // The working folder and the log of the erase are created under the temporary folder, so its
  // drive must survive the run.
  if (auto l = drive_letter_of(sin_prefijo_largo(win::GetTempPathW()))) r.push_back({*l, EraseReason::carpeta_datos});
  if (auto l = drive_letter_of(tubo::helper_executable_path())) r.push_back({*l, EraseReason::programa});
  return r;
}

std::string role_check_script(std::uint32_t numero) {
  const std::string n = std::to_string(numero);
  // The template takes the number in two places. Being plain digits, it needs no quoting.
  return win::guiones::rellenar(win::guiones::kRolesDeDisco, {n, n});
}

// Accepts just an object with the three expected booleans. Extra output, another key or another
// type gives nothing, which later counts as "not checked" rather than as "no role".
std::optional<DiskRoles> parse_role_answer(std::string_view salida) {
  // With exceptions turned off, malformed text gives a discarded value, which the is_object test
  // below rejects.
  const auto doc = nlohmann::json::parse(plataforma::trim_unicode_space(salida), nullptr, false);
  if (!doc.is_object() || doc.size() != 3) return std::nullopt;
  DiskRoles r;
  for (auto [clave, campo] : {std::pair{"boot", &r.boot}, {"system", &r.system}, {"compuesto", &r.compuesto}}) {
    auto it = doc.find(clave);
    if (it == doc.end() || !it->is_boolean()) return std::nullopt;
    *campo = it->get<bool>();
  }
  return r;
}

// -NoProfile keeps the output of profile scripts out of the JSON, and -NonInteractive makes a
// prompt fail instead of waiting for an answer. A non-zero exit code discards whatever was
// printed.
std::optional<DiskRoles> run_role_check(std::uint32_t numero) {
  plataforma::Comando c;
  c.programa = powershell_path();
  c.argumentos = {"-NoProfile", "-NonInteractive", "-Command", role_check_script(numero)};
  auto s = plataforma::run_command_with_timeout(std::move(c), 60);
  if (!s || s->exit_code != 0) return std::nullopt;
  return parse_role_answer(s->output);
}

// Judges only the facts it is given, without querying the system. The first rule that applies
// gives the reason, apart from two later steps: size zero overrides everything, and the in-use
// test can replace a failed check. se_puede is set only if no reason is left.
EraseCheck decide_erase(const salud::PhysicalDisk& d, const EraseFacts& hechos) {
  EraseCheck c;
  c.numero = d.numero;
  c.modelo = recortado(d.modelo);
  c.serie = recortado(d.serie);
  c.tamano = d.tamano;
  c.medio = d.medio;
  c.bus = d.bus;
  c.segundos_estimados = estimate_erase_seconds(d.tamano, d.medio, d.bus, d.velocidad_tipica_mb_s);

  std::optional<EraseReason> motivo;
  // Comes first because the branches below dereference both facts.
  if (!hechos.letras || !hechos.roles) {
    motivo = EraseReason::sin_comprobar;
  } else if (hechos.roles->boot || d.es_sistema) {
    motivo = EraseReason::windows;
  } else if (hechos.roles->system) {
    motivo = EraseReason::arranque;
  } else if (hechos.roles->compuesto) {
    motivo = EraseReason::compuesto;
  } else {
    // Compares the disk's partitions with the protected letters. The first hit ends both loops:
    // partition D: against a list with D as paginacion and then D as carpeta_datos gives
    // paginacion. Partitions without a letter are passed over.
    for (const auto& p : d.particiones) {
      auto l = drive_letter_of(p.letra);
      if (!l) continue;
      for (const auto& e : *hechos.letras)
        if (plataforma::ascii_upper(e.letra) == *l) {
          motivo = e.motivo;
          break;
        }
      if (motivo) break;
    }
  }
  // Overrides even a reason already found, since a disk of size zero was not read properly.
  if (d.tamano == 0) motivo = EraseReason::sin_comprobar;
  // Held by another program says more than a check that failed (the role
  // check of a held disk fails), less than what the disk is.
  if (!d.es_sistema && (!motivo || *motivo == EraseReason::sin_comprobar)) {
    // An unknown answer blocks the erase just as a held disk does. If the disk is known to be
    // free, an earlier sin_comprobar stays in place.
    if (!hechos.en_uso) motivo = EraseReason::sin_comprobar;
    else if (*hechos.en_uso) motivo = EraseReason::en_uso;
  }
  if (motivo) {
    c.motivo = erase_reason_text(*motivo);
    c.comandos.clear();
  } else {
    c.se_puede = true;
  }
  return c;
}

// Queries the system anew on every call. Both the offer and the erase go through here, so they
// follow the same rules.
EraseCheck check_erase_allowed(const salud::PhysicalDisk& disco, std::string_view carpeta_datos) {
  EraseFacts h;
  h.letras = protected_drive_letters(carpeta_datos);
  if (h.letras) h.roles = run_role_check(disco.numero);  // not run when the registry failed
  h.en_uso = disk_held_by_another_program(disco.numero);
  return decide_erase(disco, h);
}

// Tries to open the disk without sharing it. A sharing violation means someone else has it open;
// any other error, such as denied access, leaves the question open instead of answering no.
std::optional<bool> disk_held_by_another_program(std::uint32_t numero) {
  const auto e = win::open_physical_drive_unshared(numero);
  if (e == win::kErrorSharingViolation) return true;
  if (e == win::kErrorSuccess) return false;
  return std::nullopt;
}

namespace {

// Guards g_comprobados, which maps a disk number to the identity seen when its erase was last
// offered. Every access below takes this lock.
std::mutex g_comprobados_m;
std::map<std::uint32_t, DiskIdentity> g_comprobados;

// An empty id removes the entry, so a check that ends in refusal also withdraws an earlier offer
// for that number.
void anotar_comprobado(std::uint32_t numero, const std::optional<DiskIdentity>& id) {
  std::lock_guard<std::mutex> l(g_comprobados_m);
  if (id) g_comprobados.insert_or_assign(numero, *id);
  else g_comprobados.erase(numero);
}

}  // namespace

// Returns a copy, so the caller can go on using it after the lock is released.
std::optional<DiskIdentity> checked_disk_identity(std::uint32_t numero) {
  std::lock_guard<std::mutex> l(g_comprobados_m);
  auto it = g_comprobados.find(numero);
  if (it == g_comprobados.end()) return std::nullopt;
  return it->second;
}

void forget_checked_identities_for_test() {
  std::lock_guard<std::mutex> l(g_comprobados_m);
  g_comprobados.clear();
}

// Answers with a check, or with a text if no disk has that number. A disk that may not be erased
// still gets its check, with the reason inside.
CheckAnswer borrado_comprobar(std::uint32_t numero, std::string_view carpeta_datos, const InventoryQuery& inventario) {
  const auto lista = inventario();
  for (const auto& d : lista)
    if (d.numero == numero) {
      EraseCheck c = check_erase_allowed(d, carpeta_datos);
      // What is offered is this very disk: its identity is kept for the erase.
      std::optional<DiskIdentity> id;
      if (c.se_puede) {
        id = query_disk_identity(numero);
        // The identity is queried after the inventory was taken. A different size means that the
        // number now points to another disk, so the offer is withdrawn.
        if (!id || id->tamano != d.tamano) {
          id.reset();
          c.se_puede = false;
          c.motivo = erase_reason_text(EraseReason::sin_comprobar);
        }
      }
      anotar_comprobado(numero, id);
      return {std::move(c), {}};
    }
  // A disk that has gone loses its kept identity too, so whatever later takes its number does not
  // inherit the offer.
  anotar_comprobado(numero, std::nullopt);
  return {std::nullopt, idioma::pick_language_text("Ese disco ya no está.", "That drive is no longer there.")};
}

// ---- The erase run ----

ojson to_json(const EraseOutcome& r) {
  using E = EraseOutcome;
  return plataforma::json_de_campos(r, "modelo", &E::modelo, "segundos", &E::segundos);
}

// Copies valid UTF-8 and puts U+FFFD in place of what is not. The bytes E2 82 41 give one U+FFFD
// for the broken start and then "A", because the byte that breaks a sequence is read again as a
// new start.
std::string text_from_bytes_lossy(std::string bytes) {
  std::string r;
  r.reserve(bytes.size());
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = b[i];
    // Stays 0 for bytes that cannot begin a character: 0x80 to 0xC1 and 0xF5 to 0xFF.
    std::size_t largo = 0;
    // Range allowed for the second byte. E0 and F0 raise the lower end to rule out overlong forms;
    // ED lowers the upper end to exclude surrogates, and F4 to stop at U+10FFFF.
    unsigned char bajo = 0x80, alto = 0xBF;
    if (c < 0x80) largo = 1;
    else if (c >= 0xC2 && c <= 0xDF) largo = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      largo = 3;
      if (c == 0xE0) bajo = 0xA0;
      if (c == 0xED) alto = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      largo = 4;
      if (c == 0xF0) bajo = 0x90;
      if (c == 0xF4) alto = 0x8F;
    }
    if (largo == 0) {
      r += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    // The longest valid start is one replacement character, as WHATWG decodes.
    std::size_t k = 1;
    for (; k < largo && i + k < n; ++k) {
      const unsigned char t = b[i + k];
      if (k == 1 ? (t < bajo || t > alto) : (t < 0x80 || t > 0xBF)) break;
    }
    // A sequence cut short by the end of the text does not reach its length either, and is
    // replaced.
    if (k == largo) r.append(bytes, i, largo);
    else r += "\xEF\xBF\xBD";
    // Advances by the bytes accepted, at least one, so the loop always moves on.
    i += k;
  }
  bytes.clear();
  bytes.shrink_to_fit();
  return r;
}

std::optional<std::string> last_nonempty_line(std::string_view texto) {
  std::optional<std::string> r;
  std::size_t k = 0;
  while (true) {
    const std::size_t fin = texto.find('\n', k);
    // Trimming also removes the carriage return of Windows line ends. The last piece has no
    // newline after it and runs to the end of the text.
    const auto pieza = plataforma::trim_unicode_space(texto.substr(k, fin == std::string_view::npos ? fin : fin - k));
    if (!pieza.empty()) r = std::string(pieza);
    if (fin == std::string_view::npos) break;
    k = fin + 1;
  }
  return r;
}

// diskpart says goodbye after its error message, so the plain last line would hide the cause. For
// an error line followed by "Leaving DiskPart..." this returns the error; the goodbye is returned
// only if there is nothing else.
std::optional<std::string> last_telling_line(std::string_view texto) {
  std::optional<std::string> r, despedida;
  std::size_t k = 0;
  while (true) {
    const std::size_t fin = texto.find('\n', k);
    const auto pieza = plataforma::trim_unicode_space(texto.substr(k, fin == std::string_view::npos ? fin : fin - k));
    if (pieza == "Leaving DiskPart...") despedida = std::string(pieza);
    else if (!pieza.empty()) r = std::string(pieza);
    if (fin == std::string_view::npos) break;
    k = fin + 1;
  }
  return r ? r : despedida;
}

void write_erase_trace(std::string_view texto) {
  // Silent unless the variable is set.
  if (!win::GetEnvironmentVariableW("QUORVANE_TRAZA")) return;
  const std::string linea = "[quorvane] " + std::string(texto) + "\n";
  std::fwrite(linea.data(), 1, linea.size(), stderr);
  std::fflush(stderr);
}

// Tests UTF-16 units rather than bytes, because UTF-8 uses the bytes 0x80 to 0x9F inside ordinary
// letters: "É" is C3 89, and a byte test would take the 89 for a control character. Tabs and line
// breaks count as control characters.
bool has_control_character(std::string_view texto) {
  const std::u16string w = win::MultiByteToWideChar(texto);
  for (char16_t c : w)
    if (c < 32 || (c >= 127 && c <= 159)) return true;
  return false;
}

std::string identity_script(std::uint32_t numero) {
  return win::guiones::rellenar(win::guiones::kIdentidadDeDisco, {std::to_string(numero)});
}

// Wants exactly these four keys, three texts and an unsigned integer. The texts are trimmed the
// same way as those of the inventory, so run_secure_erase can compare them directly.
std::optional<DiskIdentity> parse_identity_answer(std::string_view salida) {
  const auto doc = nlohmann::json::parse(plataforma::trim_unicode_space(salida), nullptr, false);
  if (!doc.is_object() || doc.size() != 4) return std::nullopt;
  const auto id = doc.find("id"), modelo = doc.find("modelo"), serie = doc.find("serie"), tam = doc.find("tamano");
  if (id == doc.end() || modelo == doc.end() || serie == doc.end() || tam == doc.end() || !id->is_string() ||
      !modelo->is_string() || !serie->is_string() || !tam->is_number_unsigned())
    return std::nullopt;
  return DiskIdentity{recortado(id->get<std::string>()), recortado(modelo->get<std::string>()),
                      recortado(serie->get<std::string>()), tam->get<std::uint64_t>()};
}

// Starts a new PowerShell on each call, so the answer describes the disk under that number now.
std::optional<DiskIdentity> query_disk_identity(std::uint32_t numero) {
  plataforma::Comando c;
  c.programa = powershell_path();
  c.argumentos = {"-NoProfile", "-NonInteractive", "-Command", identity_script(numero)};
  auto s = plataforma::run_command_with_timeout(std::move(c), 60);
  if (!s || s->exit_code != 0) return std::nullopt;
  return parse_identity_answer(s->output);
}

std::string erase_script(const EraseScriptValues& v) {
  const std::string n = std::to_string(v.numero);
  const std::string serie = comillas(v.serie), id = comillas(v.id_unico);
  // Values fill the template by position, so this list has to match the placeholders in
  // kBorradoDeDisco, including those filled twice. Texts are quoted, numbers go in bare. For disk
  // 2 the commands are "select disk 2", "clean all", which overwrites every sector, and "exit".
  // The refusal marker is the constant that erase_failure_text looks for in the log.
  return win::guiones::rellenar(win::guiones::kBorradoDeDisco,
                                {comillas(v.log), n, n, std::to_string(v.tamano), serie, serie, id, id,
                                 comillas(v.modelo), comillas(kEraseRefusalMarker), comillas("select disk " + n),
                                 comillas("clean all"), comillas("exit"), comillas(v.diskpart)});
}

// -EncodedCommand expects Base64 over UTF-16LE, which spares the script's quotes, line breaks and
// accents any command-line escaping.
std::string encoded_command_arguments(std::string_view script) {
  return "-NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand " +
         plataforma::base64(plataforma::utf16le_bytes(script));
}

namespace {

std::string texto_cambiado() {
  return idioma::pick_language_text(
      "El disco con ese número ya no es el que elegiste (cambió la lista de discos): no se hizo nada.",
      "The drive with that number is no longer the one you chose (the drive list changed): nothing was done.");
}

// A refusal leaves the outcome empty and carries the text; success does the reverse.
EraseAnswer rechazo(std::string texto) { return {std::nullopt, std::move(texto)}; }

// The working folder goes on every way out once it exists.
struct CarpetaDeTrabajo {
  std::string ruta;
  // An empty ruta means there is nothing to remove.
  ~CarpetaDeTrabajo() {
    if (!ruta.empty()) win::remove_directory_all(ruta);
  }
};

}  // namespace

// Goes from refusals to action: permission, fresh inventory, identity, typed confirmation, the
// full check, a second identity query and only then the elevated run. Nothing before
// run_elevated_with writes to the disk, so a refusal up to that point leaves it as it was.
// Afterwards the inventory is read again, because the result of the run does not prove an erase.
EraseAnswer run_secure_erase(const EraseRequest& pedido, const EraseContext& ctx) {
  // Look-only refuses before anything else.
  if (ctx.solo_mirar && ctx.solo_mirar())
    return rechazo(idioma::pick_language_text("Estás en modo \"sólo mirar\": Quorvane no hace cambios.",
                                              "You're in \"look only\" mode: Quorvane makes no changes."));
  // The guard is held from here to the end, on every path.
  auto permiso = lib::begin_exclusive_operation(
      idioma::pick_language_text("Borrado seguro de un disco", "Secure erase of a drive"));
  if (!permiso) return rechazo(permiso.rechazo);

  // A fresh record.
  auto lista = ctx.inventario();
  const salud::PhysicalDisk* elegido = nullptr;
  for (const auto& d : lista)
    if (d.numero == pedido.numero) {
      elegido = &d;
      break;
    }
  if (!elegido)
    return rechazo(idioma::pick_language_text("Ese disco ya no está: no se hizo nada.",
                                              "That drive is no longer there: nothing was done."));
  const salud::PhysicalDisk disco = *elegido;
  const std::string modelo = recortado(disco.modelo), serie = recortado(disco.serie);

  // Identity, byte for byte.
  if (modelo != recortado(pedido.modelo) || serie != recortado(pedido.serie)) return rechazo(texto_cambiado());

  // What the user typed.
  const std::string t = recortado(pedido.confirmacion);
  // Either the model or the serial will do, with the exact upper and lower case. Empty text is
  // refused first; otherwise it would match a disk that reports no model.
  if (t.empty() || !(t == modelo || (!serie.empty() && t == serie)))
    return rechazo(idioma::pick_language_text(
        "Lo que escribiste no coincide con el modelo ni con el número de serie del disco: no se hizo nada.",
        "What you typed doesn't match the drive's model or serial number: nothing was done."));

  // Every check again.
  const EraseCheck c = check_erase_allowed(disco, ctx.carpeta_datos);
  if (!c.se_puede) return rechazo(c.motivo);

  // The elevated script's re-check must not reduce to the size: Get-Disk's
  // UniqueId and the model go in with the serial. A disk with neither
  // serial nor UniqueId cannot be told from another of its size.
  const auto identidad = query_disk_identity(disco.numero);
  if (!identidad) return rechazo(erase_reason_text(EraseReason::sin_comprobar));
  // Two independent readings, the inventory and Get-Disk, have to agree on the disk before its
  // UniqueId is relied on.
  if (identidad->serie != serie || identidad->tamano != disco.tamano || identidad->modelo != modelo)
    return rechazo(texto_cambiado());
  if (serie.empty() && identidad->id_unico.empty()) return rechazo(erase_reason_text(EraseReason::sin_comprobar));
  if (has_control_character(identidad->id_unico) || has_control_character(disco.modelo))
    return rechazo(erase_reason_text(EraseReason::sin_comprobar));
  // The disk checked when the erase was offered, not another one put under its number since.
  if (auto antes = checked_disk_identity(disco.numero);
      antes && (antes->id_unico != identidad->id_unico || antes->tamano != identidad->tamano))
    return rechazo(texto_cambiado());

  // The working folder.
  std::string nombre = tubo::make_helper_pipe_name();
  // Keeps what follows the last hyphen as the suffix of the folder name. If there is no hyphen,
  // npos + 1 wraps to 0 and the whole name is used.
  nombre = nombre.substr(nombre.rfind('-') + 1);
  CarpetaDeTrabajo carpeta;
  const std::string ruta = win::GetTempPathW() + "quorvane-borrado-" + nombre;
  // Creation also fails when the folder already exists, so the log is never placed in a folder
  // this run did not make.
  if (auto e = win::CreateDirectoryW(ruta); e != win::kErrorSuccess) return rechazo(win::format_os_error(e));
  // Set only after the creation succeeded; before that, the destructor could remove a folder that
  // belongs to something else.
  carpeta.ruta = ruta;

  // 8, 9. Paths, and nothing that a control character could bend.
  const std::string log = ruta + "\\diskpart.log";
  const std::string diskpart = diskpart_path();
  if (has_control_character(diskpart) || has_control_character(log))
    return rechazo(
        idioma::pick_language_text("La carpeta temporal tiene caracteres raros: no se puede seguir con seguridad.",
                                   "The temporary folder has unusual characters: it isn't safe to continue."));
  // The serial goes into the elevated script as stored, untrimmed.
  if (has_control_character(disco.serie))
    return rechazo(idioma::pick_language_text(
        "El número de serie del disco tiene caracteres raros: no se puede seguir con seguridad.",
        "The drive's serial number has unusual characters: it isn't safe to continue."));

  // 10-13. The elevated run.
  EraseScriptValues v;
  v.log = log;
  v.numero = disco.numero;
  v.tamano = disco.tamano;
  // The script receives the trimmed serial; the stored one was tested above for control
  // characters.
  v.serie = serie;
  v.id_unico = identidad->id_unico;
  v.modelo = modelo;
  v.diskpart = diskpart;
  const std::string script = erase_script(v);
  // A monotonic clock is not affected by changes to the system time. The span covers the whole
  // elevated call, including the wait at the permission prompt.
  const auto inicio = win::monotono();
  // Only decides whether looking for an erased disk makes sense. Success itself is read from the
  // disk below.
  const bool bien =
      plataforma::run_elevated_with(powershell_path(), powershell_path(), encoded_command_arguments(script));
  // Whole seconds, truncated.
  const auto segundos =
      std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(win::monotono() - inicio).count());

  // 15, 16. The log, then the folder goes.
  std::string texto;
  // If there is no log, texto stays empty, and erase_failure_text then reports that permission was
  // not given or Windows did not allow it.
  if (auto b = win::read_file_bytes(log)) texto = text_from_bytes_lossy(std::move(*b));
  win::remove_directory_all(ruta);
  // Keeps the destructor from removing the folder a second time.
  carpeta.ruta.clear();

  // The disk as it is now: the same model, serial, size and UniqueId,
  // without partitions. The cache shows it whatever the outcome.
  auto despues = ctx.inventario();
  bool hecho = false;
  if (bien) {
    for (const auto& d : despues) {
      // Searches by identity and not by number, since the disk may have a different number by now.
      if (recortado(d.modelo) != modelo || recortado(d.serie) != serie || d.tamano != disco.tamano) continue;
      if (!identidad->id_unico.empty()) {
        auto otra = query_disk_identity(d.numero);
        // Tells apart two disks that share model, serial and size, for example when neither
        // reports a serial. A query that fails counts as no match, so the erase is not reported as
        // done.
        if (!otra || otra->id_unico != identidad->id_unico) continue;
      }
      // The erase counts as done once no partitions are left. The first disk that matches decides.
      hecho = d.particiones.empty();
      break;
    }
  }
  // Moves the list away, so it has to come after the search above.
  if (ctx.cache) ctx.cache->store(std::move(despues));

  // The outcome, told from the log.
  if (auto fallo = erase_failure_text(texto, hecho)) return rechazo(std::move(*fallo));
  return {EraseOutcome{modelo, segundos}, {}};
}

// Returns nothing when the erase succeeded and otherwise the text for the user. The marker is
// tested before hecho because a disk that had no partitions to begin with looks erased even if the
// script refused to touch it.
std::optional<std::string> erase_failure_text(std::string_view texto, bool hecho) {
  // A byte order mark at the start of the log would keep the marker from being found, so it is
  // stripped along with any white space.
  std::string_view resto = texto;
  while (resto.starts_with("\xEF\xBB\xBF")) resto.remove_prefix(3);
  resto = plataforma::trim_unicode_space(resto);
  if (resto.starts_with(kEraseRefusalMarker))
    return idioma::pick_language_text(
        "El disco con ese número cambió mientras Windows pedía el permiso (o es de Windows): no se borró nada.",
        "The drive with that number changed while Windows was asking for permission (or it's a Windows drive): "
        "nothing was erased.");
  if (hecho) return std::nullopt;
  // The user sees a single line of the log; the trace gets all of it.
  write_erase_trace("borrado: " + std::string(texto));
  auto l = last_telling_line(texto);
  if (!l)
    return idioma::pick_language_text(
        "No se borró: no se dio el permiso de administrador o Windows no dejó hacerlo.",
        "It wasn't erased: administrator permission wasn't given or Windows didn't allow it.");
  return idioma::fill_text_placeholders("No se terminó de borrar. Lo que dijo Windows: {0}",
                                        "The erase didn't finish. What Windows said: {0}", {{"0", *l}});
}

}  // namespace superficie
