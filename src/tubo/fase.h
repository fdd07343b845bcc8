#pragma once
// The table phase of an analysis: for every chosen root that is a whole
// NTFS drive, the drive's file table as an mft::VolumeTable, read in
// process when this process is elevated, else by one elevated copy of the
// program (--mft) that streams its frames over a named pipe. A drive whose
// table cannot be had is simply missing from the result.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mft/copia.h"
#include "mft/tabla.h"

namespace tubo {

// What the phase reads and writes of the analysis's progress record.
class TableProgress {
 public:
  virtual ~TableProgress() = default;
  virtual bool cancel_requested() const = 0;
  virtual void set_counts(std::uint64_t done, std::uint64_t total) = 0;  // fase_hechos, fase_total
  virtual std::uint64_t phase_total() const = 0;
  virtual void switch_phase_to_table() = 0;  // "cambios" becomes "tabla"; anything else stays
  virtual mft::IncrementalNote* incremental_note() = 0;
};

struct TableCopies {
  std::string base;  // the folder that holds "diario"
  bool completo = false;
};

using TableMap = std::map<std::string, std::shared_ptr<const mft::VolumeTable>>;  // "c:" -> table

TableMap read_volume_tables_elevated(const std::vector<std::string>& roots, TableProgress* progress,
                                     const std::optional<TableCopies>& copies);

// The first character (case unchanged) of each root that is a whole NTFS
// drive ("C:", "C:\", "C:\\\"), in root order, repeats kept.
std::vector<char> table_drive_letters(const std::vector<std::string>& roots);
bool is_ntfs_drive(char letter);

// "\\.\pipe\quorvane-mft-<pid>-<32 hex digits>".
std::string make_helper_pipe_name();
// The Store alias when packaged and present, else this executable.
std::string helper_executable_path();
// "C" or "C=serial.id.usn" per drive, in lower-case hexadecimal.
std::string helper_volume_arguments(const std::vector<char>& letters, const std::map<char, mft::SavedCopyState>& saved);
void unblock_helper_pipe(const std::string& name);

// The analysis run's steps around the phase.
// The folder under which "diario" lives: the data folder when portable or
// when LOCALAPPDATA is missing or relative, else LOCALAPPDATA\com.quorvane.app.
std::string table_copy_base_folder(const std::string& data_folder, bool portable);
// Removes an old "diario" of the data folder when the copies live elsewhere
// (never through a link); errors are ignored.
void remove_old_journal_folder(const std::string& base, const std::string& data_folder);
struct PhaseChoice {
  std::string phase;                // "cambios" or "tabla"
  std::uint64_t cambios_desde = 0;  // oldest saved copy's read time, 0 for "tabla"
};
PhaseChoice choose_table_phase(const std::vector<std::string>& roots, const std::string& base, bool completo);

// Windows paths compared component by component, without regard to case.
bool same_path(std::string_view a, std::string_view b);

}  // namespace tubo
