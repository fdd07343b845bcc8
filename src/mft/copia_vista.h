#pragma once
// A caught-up table read in place from the paged copy's view: a folder's
// children come from the copy's children lists, and the records the
// catch-up left alone are decoded from the view only when their folder is
// asked for; the changed ones come from the catch-up. Nothing of the
// copy's million records is decoded or indexed before the walk starts, but
// every page's digest and every slot's bounds are checked when it is opened.
//
// The view stays while the table lives, also while the save patches the
// file: the patch writes only the slots and lists of what changed (never
// read from the view once the changes are laid over it), the arena past
// its old end, and the same bytes over the rest of the pages it touches.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mft/copia.h"
#include "mft/copia_paginas.h"
#include "mft/registros.h"
namespace win {
class VistaArchivo;
}

namespace mft {

class CopiaEnVista {
 public:
  // The paged copy at `ruta` viewed and checked (its header, every page's
  // digest on the process's processors, every slot's bounds); nothing when
  // it is unusable (mft/copia.cpp).
  static std::optional<CopiaEnVista> abrir(const std::string& ruta);
  // The same on bytes that `dueno` keeps alive (none: the caller does), the
  // digests on `hilos` threads.
  static std::optional<CopiaEnVista> sobre(std::string_view bytes, unsigned hilos = 1,
                                           std::shared_ptr<const win::VistaArchivo> dueno = nullptr);

  SavedCopyState state() const { return {cab_.journal, cab_.read_time}; }
  // Lays a catch-up over the copy: the numbers `cambiados` hold exactly the
  // records `releidos` now. False when the old copy's slots or lists for
  // them are broken.
  bool poner_cambios(const std::vector<std::uint64_t>& cambiados, std::vector<VolumeTableRecord> releidos);
  // The volume's root folder is there.
  bool con_raiz() const;
  // The changes fit a patch of the copy (else it is written whole).
  bool parche_cabe() const;
  std::optional<std::string> parche(const JournalState& j, std::uint64_t read_time) const;

  std::size_t size() const { return registros_; }
  // What VolumeTable::children gives for the merged records.
  void children(std::uint64_t parent, std::vector<VolumeTableRecord>& out) const;
  // The merged records: the copy's others by number, then the re-read ones;
  // nothing when a record of the copy is broken.
  std::optional<RecordList> todos() const;

 private:
  CopiaEnVista() = default;
  // The entries of `n` from the view whose parent is `parent` and that are indexed.
  void del_padre(std::uint64_t n, std::uint64_t parent, std::vector<VolumeTableRecord>& out) const;
  bool cambiado(std::uint64_t n) const;

  std::shared_ptr<const win::VistaArchivo> vista_;
  std::string_view b_;
  paginas::Cabecera cab_;
  paginas::Geometria g_;
  std::vector<std::uint64_t> cambiados_;  // ascending, unique
  std::vector<VolumeTableRecord> releidos_;
  std::vector<paginas::HijosCambiados> hijos_;  // ascending folder
  // For each of hijos_, the re-read entries indexed under it, in their order.
  std::vector<std::vector<std::uint32_t>> releidos_de_;
  std::size_t registros_ = 0;
};

}  // namespace mft
