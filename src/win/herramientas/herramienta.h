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

// Answer from the recorded answers and return the exit code.
win::DWORD responder(Llamada& llamada);

// powershell.exe: decodes -EncodedCommand, runs the elevation script for real.
win::DWORD powershell(Llamada& llamada);

// The disk inventory script answered from this machine's disks; nothing for
// any other script or when a recorded answer is there for it.
std::optional<win::DWORD> disk_inventory_answer(Llamada& llamada);

// The reliability-counter script of one disk answered from the disk's
// recorded smartctl output; nothing for any other script or when a recorded
// answer is there for it.
std::optional<win::DWORD> reliability_counters_answer(Llamada& llamada);

// Whether a PowerShell rule of QUORVANE_RESPUESTAS matches this call.
bool recorded_answer_exists(const Llamada& llamada);

}  // namespace herramientas
