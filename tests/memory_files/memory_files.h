// An in-memory file back end for tests and fuzzers: MemoryFilesReset puts it in the place of the
// platform's, and the engine, which sees only file.h, then reads and writes the store. These calls
// lay files out beforehand and show what the engine left behind.
//
// The store is one tree of directories and files below "/", private to the process. It keeps the
// rules that the engine relies on from a real file system: a file is created only inside an
// existing directory, ".." climbs one level, an open file is shared for reading only, positions
// stop below 2^31, the engine's threads may call it at once, and the store has a fixed capacity: a
// write or extension beyond it moves only what fits and reports a full disk.
#ifndef PELLMOR_TESTS_MEMORY_FILES_H
#define PELLMOR_TESTS_MEMORY_FILES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint64_t kMemoryFilesDefaultCapacity = 64u << 20;

// Drops every file and directory and every open handle; the empty root "/" remains. `capacity`
// is the number of bytes all files together may hold. From then on the file primitives use the
// store, until UseFileSystem(nullptr) (file_system.h) puts the platform's back end back.
void MemoryFilesReset(uint64_t capacity = kMemoryFilesDefaultCapacity);
// Changes the capacity and keeps the files; below what they hold already, every write that
// needs room fails.
void MemoryFilesSetCapacity(uint64_t capacity);
// Creates or replaces the file at an absolute path with the given bytes (its directory must
// exist). False when the path cannot hold a file or the bytes exceed the capacity.
bool MemoryFilePut(const char* path, const void* data, size_t size);
// The file's bytes; false when there is no file at the path.
bool MemoryFileGet(const char* path, std::string& content);
bool MemoryFileExists(const char* path);
bool MemoryDirectoryExists(const char* path);
// Every file and directory in the store as an absolute path (directories end with "/"), sorted.
std::vector<std::string> MemoryFilePaths();
// Handles opened by the engine and not closed yet: all of them (directories held open included),
// or those on one file.
size_t MemoryFilesOpenHandles();
size_t MemoryFileOpenHandles(const char* path);
// Bytes all files together hold now.
uint64_t MemoryFilesUsed();

#endif
