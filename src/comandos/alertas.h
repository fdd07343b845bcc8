#pragma once
// `alertas_leer` and `alertas_guardar`: the alert settings with flags telling
// whether a token and a password are stored, and their checked save;
// `alertas_buscar_chat` and `alertas_probar`, which help set them up. None
// takes the exclusive-operation guard nor is refused in look-only mode.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "comandos/estado.h"
#include "lib/comandos.h"

namespace comandos {

// The view of the data folder: {config, hay_token, hay_clave, guardado}; never fails.
Respuesta alertas_leer(Estado& estado);
// `config` by the file's rules (a wrong member type is the layer's argument
// error); `token` / `clave` absent: the stored one stays.
Respuesta alertas_guardar(Estado& estado, const nlohmann::json& config, std::optional<std::string> token,
                          std::optional<std::string> clave);
// The chats that wrote to the bot, newest first; `token` null or blank: the stored one.
Respuesta alertas_buscar_chat(Estado& estado, std::optional<std::string> token);
// The test alert on every channel saved as on: one result each, failures included.
Respuesta alertas_probar(Estado& estado);

}  // namespace comandos
