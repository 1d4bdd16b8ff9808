// ListingBuilder: takes the rows of one folder listing in index order and puts them into the
// file list in batches, so that a large folder is listed without a search of every row per
// entry or a walk along the sorted rows per insertion.
#ifndef PELLMOR_UI_LISTING_BUILDER_H
#define PELLMOR_UI_LISTING_BUILDER_H

#include <cstddef>
#include <cstdint>

#include "ui/file_list.h"
#include "ui/name_table.h"

// The list ends up with the rows, texts and order that adding each row as it comes would give:
// a file row for every file; a folder row unless the control's search (letter case ignored)
// finds a row of that name among the rows before it. Whenever a name is not plainly decided by
// the rows seen so far, the rows taken up to then go into the control and the control is asked.
//
// The control sorts each row it receives into place; rows it ranks equal stand with the later
// one first. A batch goes in from its last row in sort order to its first, so that each row
// lands in front of the rest, and rows of one sort key go in in index order: the control then
// ends with the order it has when it receives every row one by one in index order.
class ListingBuilder {
 public:
  ListingBuilder(FileList& list, int fileImage, int folderImage);

  // Each false means that this way of listing has given up (memory or the control failed): the
  // caller empties the list and adds the rows one by one instead.
  bool AddFile(const char* name, uint32_t storedSize);
  bool AddFolder(const char* name);
  // Puts the rows still held into the control.
  bool Finish();

 private:
  struct Row {
    size_t name;  // offset in names_
    uint32_t length;
    uint32_t storedSize;
    bool folder;
  };
  enum Kind : uintptr_t { kExactName = 0, kFoldedName = 1 };

  bool Take(const char* name, size_t length, bool folder, uint32_t storedSize);
  bool Flush();
  // Puts the held rows' numbers (0, 1, ... on entry) in the order they go into the control;
  // false, with the order untouched, when the sort keys cannot be made.
  bool InsertionOrder(uint32_t* order);

  FileList& list_;
  int fileImage_;
  int folderImage_;
  GrowableBlock rows_;  // Row records held since the last flush
  size_t held_ = 0;
  GrowableBlock names_;  // their names, each zero-terminated
  size_t namesUsed_ = 0;
  // kExactName: every name a row has been taken for, and names the control found. kFoldedName:
  // the names of rows of plain text, with ASCII letters in lower case.
  NameTable seen_;
  // Rows taken whose names are not plain text: they could match a plain name letter case aside.
  size_t unplainRows_ = 0;
};

// Whether the control's search, which ignores letter case by the rules of the locale, can match
// this name only with names equal to it up to the case of ASCII letters: printable ASCII
// without "-" and "'", which some collations weigh apart from the other characters.
bool IsPlainName(const char* name, size_t length);

#endif
