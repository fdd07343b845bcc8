#pragma once
// What a folder is: from the known-folder catalogue, else from the folder
// rules, else who seems to own it (judged from where it lies) and which
// enclosing folder the catalogue knows. Names only; nothing is read.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "carpetas_conocidas/catalogo.h"
#include "plataforma/carpetas_shell.h"
#include "reglas/carga.h"

namespace carpetas_conocidas {

struct ContextoCarpeta {
  std::string carpeta_datos;
  std::vector<std::string> ignorar;  // only for loading the rules
  reglas::Traductor idioma;
};

// Body of the command `que_es_carpeta`; keys in the answer's order.
nlohmann::ordered_json que_es_carpeta(const ContextoCarpeta& c, std::string_view nombre,
                                      std::optional<std::string_view> ruta);

// The same over a catalogue already built and a rule loader, for callers that
// hold both.
// `personales`: the user's shell folders, known by their path when neither
// catalogue knows their name.
nlohmann::ordered_json answer_folder_question(const std::vector<Carpeta>& catalogo,
                                              const std::function<reglas::Reglas()>& cargar_reglas,
                                              const reglas::Traductor& idioma, std::string_view nombre,
                                              std::optional<std::string_view> ruta,
                                              const std::vector<plataforma::UserShellFolder>& personales = {});

}  // namespace carpetas_conocidas
