#pragma once
// Secure erase of a whole physical disk: the pre-check that decides whether
// a disk may be erased (and how long it takes), and the erase run, which
// repeats every check on a fresh record and has diskpart write zeros over
// the disk from an elevated PowerShell that checks the disk once more.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "salud/disco_fisico.h"
#include "salud/inventario.h"

namespace superficie {

struct EraseCheck {
  std::uint32_t numero = 0;
  std::string modelo;  // trimmed
  std::string serie;   // trimmed
  std::uint64_t tamano = 0;
  std::string medio;
  std::string bus;
  bool se_puede = false;
  std::string motivo;
  std::string dispositivo;
  std::vector<std::string> comandos;
  std::uint64_t segundos_estimados = 0;
};
nlohmann::ordered_json to_json(const EraseCheck& c);

enum class EraseReason { windows, arranque, paginacion, carpeta_datos, programa, compuesto, en_uso, sin_comprobar };
// The reason's text in the user's language.
std::string erase_reason_text(EraseReason r);

// "d:..." -> 'D'; nothing unless the text starts with an ASCII letter and ':'.
std::optional<char> drive_letter_of(std::string_view texto);

// Whole seconds at the rate the disk's kind allows (MiB/s), saturated.
std::uint64_t estimate_erase_seconds(std::uint64_t tamano, std::string_view medio, std::string_view bus,
                                     std::uint64_t velocidad_tipica_mb_s);

struct ProtectedLetter {
  char letra = 0;  // upper case
  EraseReason motivo = EraseReason::windows;
  bool operator==(const ProtectedLetter&) const = default;
};
// The letters of the page-file strings (ExistingPageFiles, then PagingFiles),
// sorted, without repeats; "?:" stands for the system drive.
std::vector<char> page_file_letters(const std::vector<std::string>& textos, char unidad_sistema);
// The REG_MULTI_SZ bytes as texts (nothing for an odd length).
std::optional<std::vector<std::string>> multi_string_texts(std::string_view bytes);
// System drive, page files, data folder, temporary folder, the program's own
// drive, in that order; nothing when the Memory Management key cannot be read.
std::optional<std::vector<ProtectedLetter>> protected_drive_letters(std::string_view carpeta_datos);

struct DiskRoles {
  bool boot = false;
  bool system = false;
  bool compuesto = false;
};
std::string role_check_script(std::uint32_t numero);
// Only a trimmed JSON object whose three members are all booleans.
std::optional<DiskRoles> parse_role_answer(std::string_view salida);
// The hidden PowerShell run of the role check (60 s); nothing when it failed.
std::optional<DiskRoles> run_role_check(std::uint32_t numero);

// What the decision reads besides the record; nothing = could not be told.
struct EraseFacts {
  std::optional<std::vector<ProtectedLetter>> letras;
  std::optional<DiskRoles> roles;
  // Another program holds the disk (the unshared open was refused).
  std::optional<bool> en_uso = false;
};
// The unshared open of disk `numero`: true when refused for sharing.
std::optional<bool> disk_held_by_another_program(std::uint32_t numero);
EraseCheck decide_erase(const salud::PhysicalDisk& disco, const EraseFacts& hechos);
// Never fails: whatever cannot be checked refuses.
EraseCheck check_erase_allowed(const salud::PhysicalDisk& disco, std::string_view carpeta_datos);

using InventoryQuery = std::function<std::vector<salud::PhysicalDisk>()>;

// `borrado_comprobar`: the check of disk `numero` on a fresh inventory, or
// the error text when the disk is not there.
struct CheckAnswer {
  std::optional<EraseCheck> check;
  std::string error;
};
CheckAnswer borrado_comprobar(std::uint32_t numero, std::string_view carpeta_datos,
                              const InventoryQuery& inventario = salud::query_disk_inventory);

// ---- The erase run ----

struct EraseOutcome {
  std::string modelo;
  std::uint64_t segundos = 0;
};
nlohmann::ordered_json to_json(const EraseOutcome& r);

inline constexpr std::string_view kEraseRefusalMarker = "Quorvane-no-se-borro:";

// The bytes as UTF-8, each invalid sequence as U+FFFD.
std::string text_from_bytes_lossy(std::string bytes);
// The last line that is not empty once trimmed of white space.
std::optional<std::string> last_nonempty_line(std::string_view texto);
// The last such line that is not diskpart's farewell ("Leaving DiskPart..."):
// the one that says why; the farewell itself when it is all there is.
std::optional<std::string> last_telling_line(std::string_view texto);
// "[quorvane] " + text on the error output when QUORVANE_TRAZA is present.
void write_erase_trace(std::string_view texto);

// A code below 32, or from 127 to 159.
bool has_control_character(std::string_view texto);

// Get-Disk's stable facts of one disk, read just before the erase.
struct DiskIdentity {
  std::string id_unico;
  std::string modelo;
  std::string serie;
  std::uint64_t tamano = 0;
};
std::string identity_script(std::uint32_t numero);
std::optional<DiskIdentity> parse_identity_answer(std::string_view salida);
std::optional<DiskIdentity> query_disk_identity(std::uint32_t numero);
// The identity `borrado_comprobar` saw when it allowed disk `numero`; the
// erase of that number goes ahead only on the same disk.
std::optional<DiskIdentity> checked_disk_identity(std::uint32_t numero);

// What the elevated script is made of; texts unquoted.
struct EraseScriptValues {
  std::string log;
  std::uint32_t numero = 0;
  std::uint64_t tamano = 0;
  std::string serie;     // trimmed
  std::string id_unico;  // trimmed
  std::string modelo;    // trimmed
  std::string diskpart;
};
std::string erase_script(const EraseScriptValues& v);
// "-NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand " + Base64 of UTF-16LE.
std::string encoded_command_arguments(std::string_view script);

struct EraseRequest {
  std::uint32_t numero = 0;
  std::string modelo;
  std::string serie;
  std::string confirmacion;
};

// What the run needs of the program: the look-only flag read at the start
// (under the settings lock), the data folder, the inventory and its cache.
struct EraseContext {
  std::function<bool()> solo_mirar;
  std::string carpeta_datos;
  salud::DiskInventoryCache* cache = nullptr;  // replaced after the elevated step
  InventoryQuery inventario = salud::query_disk_inventory;
};

struct EraseAnswer {
  std::optional<EraseOutcome> hecho;
  std::string error;
};
// The refusal told by the log of the elevated run (the marker, then
// permission or unfinished), or nothing when the erase is done.
std::optional<std::string> erase_failure_text(std::string_view log, bool hecho);

// `borrado_ejecutar`: returns when diskpart has finished (hours on a big disk).
EraseAnswer run_secure_erase(const EraseRequest& pedido, const EraseContext& contexto);

}  // namespace superficie
