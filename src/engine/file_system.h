// What a file back end provides: one table of functions that move bytes and report errors. The
// primitives of file.h check their arguments, apply the test hooks and then call the table in use,
// so a back end holds neither; the platform's table is the one in use unless a test puts another
// in its place (an in-memory store, for instance).
#ifndef PELLMOR_ENGINE_FILE_SYSTEM_H
#define PELLMOR_ENGINE_FILE_SYSTEM_H

#include <cstdint>

#include "engine/file.h"

// Each entry keeps the contract of the primitive of the same name in file.h, with these
// differences: seek, readAt and writeAt are only asked for positions up to kMaxFilePosition; write
// records an error when it moves fewer bytes than asked for a reason of its own (a full disk of its
// own included), while a write cut short by a hook is reported as a full disk by the caller;
// position tells where the next read or write would start, for the hooks; the functions that take
// a directory are only asked for names that are one level, in a directory that was opened.
struct FileSystem {
  FileHandle (*open)(const char* path, unsigned access, FileCreation creation);
  bool (*close)(FileHandle file);
  uint32_t (*read)(FileHandle file, void* buffer, uint32_t n);
  uint32_t (*write)(FileHandle file, const void* buffer, uint32_t n);
  bool (*position)(FileHandle file, uint32_t& position);
  uint32_t (*size)(FileHandle file);
  bool (*seek)(FileHandle file, uint32_t position);
  bool (*truncateHere)(FileHandle file);
  bool (*flush)(FileHandle file);
  bool (*freeSpace)(FileHandle file, uint64_t& bytes);
  bool (*makeDirectory)(const char* path);
  bool (*pathInfo)(const char* path, bool followLinks, PathInfo& info);
  bool (*listDirectory)(const char* path, DirectoryVisit visit, void* context);
  bool (*replace)(const char* from, const char* to);
  bool (*remove)(const char* path);
  bool (*isReadable)(const char* path);
  void (*startFlush)(FileHandle file, uint32_t position, uint32_t length);
  bool (*stamp)(FileHandle file, FileStamp& stamp);
  void (*foldName)(char* name, size_t length);
  uint32_t (*readAt)(FileHandle file, uint32_t position, void* buffer, uint32_t n);
  uint32_t (*writeAt)(FileHandle file, uint32_t position, const void* buffer, uint32_t n);
  DirectoryHandle (*directoryOpen)(DirectoryHandle parent, const char* name, bool create);
  bool (*directoryClose)(DirectoryHandle directory);
  FileHandle (*openIn)(DirectoryHandle directory, const char* name, unsigned access,
                       FileCreation creation);
  bool (*infoIn)(DirectoryHandle directory, const char* name, PathInfo& info);
  bool (*replaceIn)(DirectoryHandle directory, const char* from, const char* to);
  bool (*removeIn)(DirectoryHandle directory, const char* name);
};

// The platform's back end: file_posix.cpp or file_win32.cpp, whichever the build compiles.
extern const FileSystem kPlatformFileSystem;

// Makes every primitive use `system` from now on; nullptr puts the platform's back in place.
// Handles that one back end gave out mean nothing to another: switch with no file open.
void UseFileSystem(const FileSystem* system);

#endif
