/*
 * Replaces, opens and deletes the two text files that carry a run's answers. Both writers delete
 * the old file, create it anew, and remove it again if the text did not get in whole, so a partial
 * answer is not left to be read. Failures to write or open are shown on the console, wait for a
 * key, and come back as 0.
 */
#include "front/exchange_files.h"

#include <memory>
#include <string>

#include "front/console_report.h"

namespace tamiro {
namespace {

// Writes `cDados` to `stream`, created anew, and closes it. A file that took
// the text only in part counts as not written.
bool write_and_close(File& stream, std::string_view cDados) {
  bool written = stream.write(cDados);
  // close() stands first so that it runs even after a failed write; with the operands swapped, the
  // file would stay open while the caller removes it.
  return stream.close() && written;
}

}  // namespace

// No separator is added, so the path has to end with one.
std::string status_file_name(const Run& run) { return std::string(run.path()) + "Status.txt"; }
std::string return_file_name(const Run& run) { return std::string(run.path()) + "Retorno.txt"; }

std::int16_t CRIAARQUIVOSTATUS(Run& run, std::string_view cDados) {
  const std::string cArquivoStatus = status_file_name(run);
  // Deleting first keeps an earlier run's status from being taken for this one's if the create
  // fails.
  run.platform.remove_file(cArquivoStatus);
  std::unique_ptr<File> stream = run.platform.open_file(cArquivoStatus, FileMode::kWrite);
  if (!stream || !write_and_close(*stream, cDados)) {
    // A status cut short would read as another one.
    if (stream) run.platform.remove_file(cArquivoStatus);
    report_and_wait(run, kStatusNotCreatedMessage);
    return 0;
  }
  return 1;
}

std::int16_t CRIAARQUIVORETORNO(Run& run, std::string_view cDados) {
  const std::string cArquivoRetorno = return_file_name(run);
  run.platform.remove_file(cArquivoRetorno);
  run.HANDLEARQRETORNO = run.platform.open_file(cArquivoRetorno, FileMode::kWrite);
  // A failed open skips the write, and the removal below then has nothing to undo.
  bool written = run.HANDLEARQRETORNO && write_and_close(*run.HANDLEARQRETORNO, cDados);
  if (!written && run.HANDLEARQRETORNO) run.platform.remove_file(cArquivoRetorno);
  // The handle is dropped on success and failure alike, so none stays in the run after a write.
  run.HANDLEARQRETORNO.reset();
  if (!written) {
    report_and_wait(run, kReturnNotCreatedMessage);
    return 0;
  }
  return 1;
}

std::int16_t ABREARQUIVORETORNO(Run& run) {
  run.HANDLEARQRETORNO = run.platform.open_file(return_file_name(run), FileMode::kReadText);
  if (!run.HANDLEARQRETORNO) {
    report_and_wait(run, kReturnNotOpenedMessage);
    return 0;
  }
  return 1;
}

void APAGAARQUIVORETORNO(Run& run) { run.platform.remove_file(return_file_name(run)); }

}  // namespace tamiro
