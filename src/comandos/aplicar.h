#pragma once
// `aplicar`: one finding of the held analysis, or the ticked part of it,
// carried out through the action runner after the refusals (another changing
// operation, look-only mode, no analysis, no such finding, a destination
// that is no drive of this PC, the archive and video steps); what was done
// then leaves the held finding.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comandos/corredor.h"
#include "lib/comandos.h"
#include "limpieza/herramienta_video.h"
#include "plataforma/disco.h"

namespace comandos {

// The video tool's path, or the text of why it cannot be had.
using HerramientaVideo = limpieza::HerramientaVideo;

// What `aplicar` reaches outside; each empty member is the real thing.
struct PiezasAplicar {
  PiezasCorredor corredor;
  std::function<std::vector<plataforma::Disco>()> unidades;  // a fresh drive list
  // The archive's destination check (sources are all of `rutas`): a refusal or none.
  std::function<std::optional<std::string>(const std::vector<std::string>& rutas, const std::string& destino)>
      revisar_archivo;
  // Runs with the stop flag already cleared, so `cancelar_accion` stops a download.
  std::function<HerramientaVideo(Estado&)> herramienta_video;
};

// The drive `destino` names ("D:", "D:\", "d"), among the fixed and removable
// ones; none for a folder, a network or cloud drive, or an empty text.
std::optional<plataforma::Disco> destination_drive(const std::string& destino,
                                                   const std::vector<plataforma::Disco>& unidades);

// The archive's destination check over a fresh drive list: the drive
// `destino` names, the physical disks of the inventory, every path of `rutas`.
std::optional<std::string> check_archive_destination(Estado& estado, const std::vector<std::string>& rutas,
                                                     const std::string& destino,
                                                     const std::vector<plataforma::Disco>& unidades);

// {resultado, hallazgo}, or one refusal text in the user's language.
Respuesta apply_suggestion(Estado& estado, const std::string& id, const std::vector<std::string>& rutas,
                           const std::optional<std::string>& destino, std::optional<bool> definitivo,
                           const PiezasAplicar& piezas = {});

}  // namespace comandos
