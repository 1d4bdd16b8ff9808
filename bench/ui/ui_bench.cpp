// Times the front end on a large archive under the real main window: opening it (the index read
// and the folder tree built from 65,535 names) and selecting folders (the list built from the
// index). The archive is made with the project's builder; every figure is checked against what
// the controls hold afterwards, so a fast wrong answer is reported as a failure.
//
//   ui_bench ARCHIVE [REPS [KEYS]]
//
// ARCHIVE is written first (any file there is replaced). Each measurement runs REPS times
// (default 5); KEYS (comma-separated, e.g. "ui-select-files") limits the folder selections
// timed, the opening is always timed. Output: a line per run, then one summary line per
// measurement:
//   result<TAB>key<TAB>what<TAB>seconds,seconds,...   (the time to the control's answer)
//   shown<TAB>key<TAB>what<TAB>seconds,seconds,...    (the same run up to the window repainted)
// The exit status is 0 when every check held.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "ui/application.h"

namespace {

// The names in index order, grouped by folder as archivers write them. Twelve top-level folders
// each hold 24 leaf folders two to four levels deep (300 folders with their inner ones), and one
// more top-level folder holds three folders of 10,000 members each: one of plain files, one of
// 200 sub-folders and one of 5,000 files followed by 5,000 members in 100 sub-folders.
struct DataSet {
  std::vector<std::string> names;
  size_t folders = 0;  // tree items below the root
};

constexpr size_t kMembers = 65535;
constexpr size_t kBigFolder = 10000;

void AddFolder(std::vector<std::string>& into, const std::string& folder, size_t count,
               size_t& serial) {
  for (size_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05u.bin", static_cast<unsigned>(serial++));
    into.push_back(folder + name);
  }
}

DataSet MakeNames() {
  DataSet set;
  size_t serial = 0;
  std::vector<std::string> leaves;
  for (int s = 0; s < 4; ++s) {
    std::string second = "s" + std::to_string(s) + "/";
    leaves.push_back(second);
    for (int u = 0; u < 3; ++u) {
      std::string third = second + "u" + std::to_string(u) + "/";
      leaves.push_back(third);
      if (u < 2) leaves.push_back(third + "v0/");
    }
  }
  // 4 + 12 + 8 leaves, every one a folder of its own; with the top-level folder 25 per top.
  const size_t tops = 12;
  const size_t general = kMembers - 3 * kBigFolder;
  for (size_t t = 0; t < tops; ++t) {
    char top[16];
    std::snprintf(top, sizeof top, "p%02u/", static_cast<unsigned>(t));
    size_t first = general * t / tops, end = general * (t + 1) / tops;
    for (size_t l = 0; l < leaves.size(); ++l) {
      size_t from = first + (end - first) * l / leaves.size();
      size_t to = first + (end - first) * (l + 1) / leaves.size();
      AddFolder(set.names, top + leaves[l], to - from, serial);
    }
  }
  set.folders += tops * (1 + leaves.size());

  AddFolder(set.names, "media/big/", kBigFolder, serial);
  for (int g = 0; g < 200; ++g) {
    char folder[32];
    std::snprintf(folder, sizeof folder, "media/deep/g%03d/", g);
    AddFolder(set.names, folder, kBigFolder / 200, serial);
  }
  AddFolder(set.names, "media/mixed/", kBigFolder / 2, serial);
  for (int g = 0; g < 100; ++g) {
    char folder[32];
    std::snprintf(folder, sizeof folder, "media/mixed/g%03d/", g);
    AddFolder(set.names, folder, kBigFolder / 2 / 100, serial);
  }
  set.folders += 1 + 3 + 200 + 100;
  return set;
}

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// Paints whatever the last step left invalid, as the message loop would before the user sees it.
void Repaint(HWND window) {
  RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  Pump();
}

std::string ItemText(HWND tree, HTREEITEM item) {
  char text[512] = "";
  TVITEMA query = {};
  query.mask = TVIF_HANDLE | TVIF_TEXT;
  query.hItem = item;
  query.pszText = text;
  query.cchTextMax = sizeof text;
  SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&query));
  return query.pszText != nullptr ? query.pszText : "";
}

HTREEITEM Next(HWND tree, HTREEITEM item, UINT relation) {
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

// The item of a folder path ("media/big"); "" is the root; none when it is missing.
HTREEITEM TreeItemOf(HWND tree, const std::string& folder) {
  HTREEITEM item = Next(tree, nullptr, TVGN_ROOT);
  size_t start = 0;
  while (item != nullptr && start < folder.size()) {
    size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    std::string name = folder.substr(start, end - start);
    HTREEITEM child = Next(tree, item, TVGN_CHILD);
    while (child != nullptr && ItemText(tree, child) != name) child = Next(tree, child, TVGN_NEXT);
    item = child;
    start = end + 1;
  }
  return item;
}

struct Series {
  std::string key;
  std::string what;
  std::vector<double> result;
  std::vector<double> shown;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void PrintSeries(const char* kind, const Series& s, const std::vector<double>& values) {
  std::printf("%s\t%s\t%s\t", kind, s.key.c_str(), s.what.c_str());
  for (size_t i = 0; i < values.size(); ++i) std::printf(i == 0 ? "%.6f" : ",%.6f", values[i]);
  std::printf("\n");
}

struct Selection {
  const char* key;
  const char* folder;
  const char* what;
  int rows;  // what the list holds afterwards
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fputs("usage: ui_bench ARCHIVE [REPS [KEYS]]\n", stderr);
    return 2;
  }
  const std::string path = argv[1];
  const int reps = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string keys = argc == 4 ? "," + std::string(argv[3]) + "," : "";

  DataSet set = MakeNames();
  if (set.names.size() != kMembers) {
    std::fprintf(stderr, "ui_bench: made %u names\n", static_cast<unsigned>(set.names.size()));
    return 1;
  }
  {
    ArchiveBuilder builder;
    for (size_t i = 0; i < set.names.size(); ++i) {
      // Small contents: the front end reads names and sizes only.
      builder.Member(set.names[i], std::string(1 + i % 61, 'x'));
    }
    if (!builder.WriteTo(path)) {
      std::fprintf(stderr, "ui_bench: cannot write %s\n", path.c_str());
      return 1;
    }
  }

  void* memory = std::malloc(sizeof(Application));
  if (memory == nullptr) return 1;
  Application* app = new (memory) Application();
  theApplication = app;
  if (!app->Startup(GetModuleHandleA(nullptr))) {
    std::fputs("ui_bench: start-up failed\n", stderr);
    return 1;
  }
  Pump();
  HWND tree = app->tree.window;
  HWND list = app->list.window;
  bool sound = true;

  Series open{
      "ui-open",
      "open the archive (65,535 members, " + std::to_string(set.folders) + " folders): the tree",
      {},
      {}};
  const Selection selections[] = {
      {"ui-select-files", "media/big", "select a folder of 10,000 files: the list", kBigFolder},
      {"ui-select-folders", "media/deep", "select a folder of 10,000 members in 200 sub-folders",
       200},
      {"ui-select-mixed", "media/mixed",
       "select a folder of 5,000 files and 5,000 members in 100 sub-folders",
       static_cast<int>(kBigFolder / 2 + 100)},
      {"ui-select-root", "", "select the root (13 top-level folders)", 13},
  };
  std::vector<Selection> chosen;
  for (const Selection& s : selections) {
    if (keys.empty() || keys.find("," + std::string(s.key) + ",") != std::string::npos) {
      chosen.push_back(s);
    }
  }
  std::vector<Series> lists;
  for (const Selection& s : chosen) lists.push_back(Series{s.key, s.what, {}, {}});

  for (int rep = 0; rep < reps; ++rep) {
    double start = Now();
    bool opened = app->OpenArchive(path.c_str());
    double answered = Now();
    Repaint(app->window);
    double shown = Now();
    int items = static_cast<int>(SendMessageA(tree, TVM_GETCOUNT, 0, 0));
    if (!opened || items != static_cast<int>(set.folders) + 1) {
      std::fprintf(stderr, "ui_bench: open gave %d tree items, expected %u\n", items,
                   static_cast<unsigned>(set.folders + 1));
      sound = false;
    }
    open.result.push_back(answered - start);
    open.shown.push_back(shown - start);
    std::printf("run %d\t%s\t%.6f\t%.6f\n", rep + 1, open.key.c_str(), answered - start,
                shown - start);

    for (size_t k = 0; k < chosen.size(); ++k) {
      const Selection& s = chosen[k];
      // A small folder first, so that each timed selection moves the selection and lists.
      HTREEITEM before = TreeItemOf(tree, "p00/s0");
      HTREEITEM item = TreeItemOf(tree, s.folder);
      if (before == nullptr || item == nullptr) {
        std::fprintf(stderr, "ui_bench: no tree item for \"%s\"\n", s.folder);
        return 1;
      }
      SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(before));
      Repaint(app->window);
      start = Now();
      SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
      answered = Now();
      Repaint(app->window);
      shown = Now();
      int rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
      if (rows != s.rows || Next(tree, nullptr, TVGN_CARET) != item) {
        std::fprintf(stderr, "ui_bench: \"%s\" listed %d rows, expected %d\n", s.folder, rows,
                     s.rows);
        sound = false;
      }
      lists[k].result.push_back(answered - start);
      lists[k].shown.push_back(shown - start);
      std::printf("run %d\t%s\t%.6f\t%.6f\n", rep + 1, s.key, answered - start, shown - start);
    }
    std::fflush(stdout);
  }

  std::vector<Series> all{open};
  all.insert(all.end(), lists.begin(), lists.end());
  for (const Series& s : all) {
    PrintSeries("result", s, s.result);
    PrintSeries("shown", s, s.shown);
    std::fprintf(stderr, "%-18s median %7.1f ms, shown %7.1f ms  %s\n", s.key.c_str(),
                 Median(s.result) * 1000, Median(s.shown) * 1000, s.what.c_str());
  }
  DestroyWindow(app->window);
  app->archive.CloseFile();
  DeleteFileA(path.c_str());
  return sound ? 0 : 1;
}
