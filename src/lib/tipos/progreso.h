#pragma once
// The analysis progress record is defined by the folder scan (escaneo/progreso.h);
// the shared state only holds it through a shared pointer.
namespace escaneo {
struct ProgressRecord;
}
