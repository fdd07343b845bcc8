#pragma once
// The run's records (corrida/tipos.h) by the short names the command bodies use.
#include "corrida/tipos.h"

namespace comandos {

using corrida::CatRegistro;
using corrida::DiscoRegistro;
using corrida::Hallazgo;
using corrida::HeldAnalysis;
using corrida::Incremental;
using corrida::Item;
using corrida::NodoVista;
using corrida::RaizRegistro;
using corrida::Registro;
using corrida::Resumen;
using corrida::TiposRaiz;

}  // namespace comandos
