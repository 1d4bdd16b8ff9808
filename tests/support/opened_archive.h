// A builder's archive written into its own scratch directory and opened with an Archive: the
// starting point of most engine tests.
#ifndef PELLMOR_TESTS_SUPPORT_OPENED_ARCHIVE_H
#define PELLMOR_TESTS_SUPPORT_OPENED_ARCHIVE_H

#include <string>

#include "engine/archive_internals.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

struct OpenedArchive {
  explicit OpenedArchive(const ArchiveBuilder& builder)
      : path(scratch.Path("a.rfa")),
        written(builder.WriteTo(path)),
        opened(written && archive.Open(path.c_str())) {}
  // The Archive keeps its file until the next Open; the scratch directory can only go (on
  // Windows) once the file is closed.
  ~OpenedArchive() {
    if (archive.IsOpen()) archive.CloseFile();
  }
  OpenedArchive(const OpenedArchive&) = delete;
  OpenedArchive& operator=(const OpenedArchive&) = delete;

  // The archive file's bytes as they are on disk now.
  std::string Bytes() const { return ReadWholeFile(path); }

  Scratch scratch;
  std::string path;
  Archive archive;
  bool written;
  bool opened;
};

#endif
