#pragma once
// The stand-in Windows tools: one program, called under each tool's name
// (powershell.exe, schtasks.exe, ...) from the stand-in Windows folder.
//
// Every call appends one JSON line {herramienta, argumentos[, script]} to the
// file named by QUORVANE_HERRAMIENTAS_LOG (a host path), then answers from the
// recorded answers in QUORVANE_RESPUESTAS (a host path to a JSON array of
// {herramienta, contiene: [...], salida, errores, codigo, espera_ms}; errores goes
// to the error output): the first rule
// for this tool whose every `contiene` text occurs in the command wins; no
// rule -> exit code 1 and no output. A tool that can answer from a fact of
// this machine gets its own function in the table of main.cpp.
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

// Whether a recorded answer matches this call (a recorded answer wins over a
// tool's own facts: fault cases).
bool hay_respuesta_grabada(const Llamada& llamada);

// Answer from the recorded answers and return the exit code.
win::DWORD responder(Llamada& llamada);

// powershell.exe: decodes -EncodedCommand, runs the elevation script for real.
win::DWORD powershell(Llamada& llamada);

// The disk inventory script answered from this machine's disks; nothing for
// any other script or when a recorded answer is there for it.
std::optional<win::DWORD> disk_inventory_answer(Llamada& llamada);

// Reads a PowerShell single-quoted text whose opening quote is already
// consumed (any of ' and U+2018..U+201B ends it, doubled it stands for
// itself); leaves `i` after the closing quote. Nothing when it never ends.
std::optional<std::string> single_quoted_text(std::string_view s, std::size_t& i);
// Length of the single quote at `i` (1 or 3 bytes), 0 when there is none.
std::size_t single_quote_length(std::string_view s, std::size_t i);

// The secure-erase scripts (role check, identity, the elevated erase) answered
// from this machine's disks; nothing for any other script.
std::optional<win::DWORD> erase_script_answer(Llamada& llamada);
// diskpart.exe: select disk / clean all / exit on its standard input.
win::DWORD diskpart(Llamada& llamada);

}  // namespace herramientas
