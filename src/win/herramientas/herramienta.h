#pragma once
// The stand-in Windows tools: one program, called under each tool's name
// (powershell.exe, schtasks.exe, ...) from the stand-in Windows folder.
//
// Every call appends one JSON line {herramienta, argumentos[, script]} to the
// file named by QUORVANE_HERRAMIENTAS_LOG (a host path). A recorded answer
// comes first: QUORVANE_RESPUESTAS (a host path) names a JSON array of
// {herramienta, contiene: [...], salida, errores, codigo, espera_ms,
// espera_archivo} (errores goes to the error output; espera_archivo, a host
// path, holds the answer until that file exists), and the first rule for
// this tool whose every `contiene` text occurs in the command answers. That
// is how tests make a tool fail or hold it. Without one, the tool does its own work where its effect can be kept
// on this machine (schtasks.exe keeps its tasks in a store file); a tool with
// nothing of its own says so on the error output and exits 1.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "win/errores.h"

namespace herramientas {

struct Llamada {
  std::string herramienta;              // lower case, as called: "powershell.exe"
  std::vector<std::string> argumentos;  // after the program
  std::string comando;                  // what the recorded answers match against
  nlohmann::ordered_json registro;      // the log line; tools may add members
  bool anotada = false;
};

// Appends the log line once; a tool calls it before it answers, so a call
// that is killed on the way is in the log too.
void anotar(Llamada& llamada);

// The first recorded answer that fits, written out; its exit code, or
// nothing when no rule fits.
std::optional<win::DWORD> respuesta_grabada(Llamada& llamada);

// A recorded answer, else the error text of a tool with nothing of its own.
win::DWORD responder(Llamada& llamada);

// Writes the whole text to standard output or error.
void escribir_salida(std::string_view texto);
void escribir_errores(std::string_view texto);

// Tools with their own behaviour; each starts with the recorded answers.
win::DWORD schtasks(Llamada& llamada);
win::DWORD powercfg(Llamada& llamada);
win::DWORD fsutil(Llamada& llamada);
win::DWORD dism(Llamada& llamada);
win::DWORD tasklist(Llamada& llamada);

// The cleanups' tools (limpieza.cpp, cmd.cpp).
win::DWORD cmd(Llamada& llamada);
win::DWORD compact(Llamada& llamada);
win::DWORD robocopy(Llamada& llamada);
win::DWORD pnputil(Llamada& llamada);
win::DWORD ollama(Llamada& llamada);
win::DWORD container_engine(Llamada& llamada);  // docker.exe, podman.exe
// cmd's rule for the quotes of the text after /c, and its split at "&".
std::string cmd_text_after_quote_rule(std::string_view resto);
std::vector<std::string> cmd_split_commands(std::string_view linea);

// powercfg's /q, /setacvalueindex, /setdcvalueindex and /setactive for the
// PCI Express link-state setting (options already in lower case); nothing
// for anything else.
std::optional<win::DWORD> power_setting_answer(const std::vector<std::string>& opciones);

// powershell.exe: decodes -EncodedCommand, runs the elevation script for real.
win::DWORD powershell(Llamada& llamada);

// The disk inventory script answered from this machine's disks; nothing for
// any other script or when a recorded answer is there for it.
std::optional<win::DWORD> disk_inventory_answer(Llamada& llamada);

// Reads a PowerShell single-quoted text whose opening quote is already
// consumed (any of ' and U+2018..U+201B ends it, doubled it stands for
// itself); leaves `i` after the closing quote. Nothing when it never ends.
std::optional<std::string> single_quoted_text(std::string_view s, std::size_t& i);
// Walks a script against one of win/guiones.h's templates: the values of its
// slots in order, the literals unquoted; nothing when it is another text.
std::optional<std::vector<std::string>> encajar(std::string_view script, std::string_view plantilla);
// Length of the single quote at `i` (1 or 3 bytes), 0 when there is none.
std::size_t single_quote_length(std::string_view s, std::size_t i);

// The secure-erase scripts (role check, identity, the elevated erase) answered
// from this machine's disks; nothing for any other script.
std::optional<win::DWORD> erase_script_answer(Llamada& llamada);
// diskpart.exe: select disk / clean all / exit on its standard input.
win::DWORD diskpart(Llamada& llamada);

// The reliability-counter script of one disk answered from the disk's
// recorded smartctl output; nothing for any other script or when a recorded
// answer is there for it.
std::optional<win::DWORD> reliability_counters_answer(Llamada& llamada);

// The storage-event script answered from the recorded System log of
// QUORVANE_EVENTOS; nothing for any other script or when a recorded answer is
// there for it.
std::optional<win::DWORD> storage_events_answer(Llamada& llamada);

// What "fsutil behavior query DisableDeleteNotify" prints now.
std::string fsutil_trim_query_output();
// The volume-security script of one drive: no BitLocker text, no antivirus
// product and fsutil's TRIM lines; nothing for any other script or when a
// recorded answer is there for it.
std::optional<win::DWORD> volume_security_answer(Llamada& llamada);
// Whether a PowerShell rule of QUORVANE_RESPUESTAS matches this call.
bool recorded_answer_exists(const Llamada& llamada);

// The virtual-disk tools (virtuales.cpp). wsl.exe: "--shutdown" (after
// "apagar_ms" of QUORVANE_WSL) and "-d <name> --exec <program> ..." run on
// the distribution's host folder from QUORVANE_WSL's "distribuciones".
win::DWORD wsl(Llamada& llamada);
// cmd.exe's echo pipeline of the compaction, byte for byte, into diskpart.exe
// with its output in the log; nothing for any other command line. A general
// cmd.exe calls it first.
std::optional<win::DWORD> echo_pipeline_to_diskpart(Llamada& llamada);
// diskpart's vdisk commands: select vdisk file=, attach vdisk readonly,
// compact vdisk (qemu-img convert over the file), detach vdisk; false for any
// other line.
struct VdiskSesion {
  std::string ruta;  // Windows path as selected
  std::string host;
  bool adjunto = false;
};
bool vdisk_command(std::string_view bajo, std::string_view linea, VdiskSesion& sesion, win::DWORD& codigo);

}  // namespace herramientas
