/*
 * Builds the context for the own-rules commands; its save callback keeps a copy of the folder path
 * and reads the policy again at each save.
 */
#include "comandos/reglas_propias.h"

#include "lib/ajustes.h"
#include "lib/carpeta_datos.h"

namespace comandos {

reglas::ContextoPropias own_rules_context(Estado& estado) {
  const std::string carpeta = estado.carpeta_datos;
  return reglas::ContextoPropias{
      carpeta, reglas::Traductor::del_proceso(), estado.ajustes, [carpeta](const lib::Ajustes& a) {
        lib::save_settings_under_policy(carpeta, a, lib::read_policy(lib::program_data_dir()));
      }};
}

}  // namespace comandos
