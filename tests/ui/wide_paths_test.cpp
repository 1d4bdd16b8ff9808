// Folders and files named in any script: the Open and Insert dialogs, drops and the folder
// browser hand over UTF-16 paths, which reach the file system whole, never as a look-alike of
// the ANSI code page ("Ōsaka" is not "Osaka"); member names stay in the ANSI code page, as the
// tree and the list show them. make test-wine runs this suite in code page 1252 and in 932.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/messages.h"
#include "ui_harness.h"

namespace {

const std::string kAddFileError = std::string("Error: ") + kAddFileFailed;

// "Ō" (U+014C), which neither code page 1252 nor 932 has: both would spell it "O" by best fit.
const char kOsaka[] = "\xC5\x8Csaka";
const char kNihongo[] = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語
const char kShutsuryoku[] = "\xE5\x87\xBA\xE5\x8A\x9B";          // 出力

bool Japanese() { return GetACP() == 932; }

class WidePathsTest : public MainWindowTest {
 protected:
  // A path below the scratch directory, in UTF-8 with "/" between levels.
  std::string At(const std::string& relative) { return scratch.Path(relative); }
  void MakeFolder(const std::string& relative) {
    ASSERT_TRUE(CreateDirectoryW(Utf16(At(relative)).c_str(), nullptr)) << relative;
  }
  void WriteFileAt(const std::string& relative, const std::string& content) {
    HANDLE file = CreateFileW(Utf16(At(relative)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << relative;
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, content.size());
  }
  std::string ReadFileAt(const std::string& relative) {
    HANDLE file = CreateFileW(Utf16(At(relative)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string content;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
      content.append(buffer, got);
    CloseHandle(file);
    return content;
  }
  void PlaceArchive(const ArchiveBuilder& builder, const std::string& relative) {
    std::string staging = At("staging.rfa");
    ASSERT_TRUE(builder.WriteTo(staging));
    ASSERT_TRUE(MoveFileW(Utf16(staging).c_str(), Utf16(At(relative)).c_str())) << relative;
  }
  // Every file below a folder, relative in UTF-8 with "/" between levels, sorted.
  std::vector<std::string> FilesUnder(const std::string& relative) {
    std::vector<std::string> files;
    Collect(Utf16(At(relative)), "", files);
    std::sort(files.begin(), files.end());
    return files;
  }
  std::string RootText() {
    char text[1024] = "";
    TVITEMA query = {};
    query.mask = TVIF_HANDLE | TVIF_TEXT;
    query.hItem = TreeItem("");
    query.pszText = text;
    query.cchTextMax = sizeof text;
    SendMessageA(Tree(), TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&query));
    return query.pszText;
  }

 private:
  static void Collect(const std::wstring& dir, const std::string& prefix,
                      std::vector<std::string>& files) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        Collect(dir + L"\\" + name, prefix + Utf8(name) + "/", files);
      } else {
        files.push_back(prefix + Utf8(name));
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
};

// A folder whose name the ANSI code page cannot spell, beside the folder that a best-fit spelling
// would name instead (none where that spelling names nothing), and the root's text below the
// scratch directory in each code page.
struct FolderCase {
  const char* label;
  std::string folder;
  std::string lookAlike;
  std::string shown1252;
  std::string shown932;
};

const FolderCase kFolders[] = {
    {"Macron", kOsaka, "Osaka", "?saka", "?saka"},
    {"Japanese", kNihongo, "", "???", "\x93\xFA\x96\x7B\x8C\xEA"},
};

TEST_F(WidePathsTest, OpenReadsTheArchiveInTheFolderTheDialogNamed) {
  for (const FolderCase& c : kFolders) {
    SCOPED_TRACE(c.label);
    MakeFolder(c.folder);
    PlaceArchive(Named({"right/x"}), c.folder + "/test.rfa");
    if (!c.lookAlike.empty()) {
      MakeFolder(c.lookAlike);
      PlaceArchive(Named({"wrong/y"}), c.lookAlike + "/test.rfa");
    }
    Log().boxes.clear();
    OpenThroughMenu(At(c.folder + "/test.rfa"));
    EXPECT_TRUE(Texts().empty());
    ASSERT_TRUE(app->archive.IsOpen());
    EXPECT_EQ(TreeOutline(), (std::vector<std::string>{"*", " right"}));
    EXPECT_EQ(RootText(), At("") + (Japanese() ? c.shown932 : c.shown1252) + "\\test.rfa");
  }
}

TEST_F(WidePathsTest, InsertAndDropReadTheFilesTheirPathsName) {
  MakeFolder(kOsaka);
  MakeFolder("Osaka");
  MakeFolder(kNihongo);
  PlaceArchive(Named({"data/old.txt"}), std::string(kOsaka) + "/test.rfa");
  PlaceArchive(Named({"data/old.txt"}), "Osaka/test.rfa");
  std::string lookAlikeArchive = ReadFileAt("Osaka/test.rfa");
  WriteFileAt(std::string(kNihongo) + "/inserted.txt", "from the dialog");
  WriteFileAt(std::string(kOsaka) + "/dropped.txt", "dropped");
  WriteFileAt("Osaka/dropped.txt", "the look-alike");
  OpenThroughMenu(At(std::string(kOsaka) + "/test.rfa"));
  ASSERT_TRUE(app->archive.IsOpen());
  SelectFolder("data");
  Log().openAnswers.push_back(At(std::string(kNihongo) + "/inserted.txt"));
  Command(40007);
  DropFiles({At(std::string(kOsaka) + "/dropped.txt")});
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"data/old.txt", "data/inserted.txt", "data/dropped.txt"}));
  EntryRecord entry;
  ASSERT_NE(app->archive.FindFile("data/dropped.txt", entry), nullptr);
  EXPECT_EQ(ReadFileAt(std::string(kOsaka) + "/test.rfa").substr(entry.dataOffset, 7), "dropped");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"dropped.txt|0 kB||file", "inserted.txt|0 kB||file",
                                              "old.txt|0 kB||file"}));
  EXPECT_EQ(ReadFileAt("Osaka/test.rfa"), lookAlikeArchive);
}

// Drops of older programs hold ANSI paths; they are read as well.
TEST_F(WidePathsTest, AnAnsiDropIsReadAsWell) {
  OpenBuilt(Named({"data/old.txt"}));
  SelectFolder("data");
  DropFiles({DiskFile("ansi.txt", "ansi")}, DropForm::Ansi);
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(Names(), (std::vector<std::string>{"data/old.txt", "data/ansi.txt"}));
}

TEST_F(WidePathsTest, ExtractWritesIntoTheFolderTheBrowserNamed) {
  struct Case {
    const char* label;
    std::string folder;
    std::string lookAlike;
  };
  const Case cases[] = {{"Macron", kOsaka, "Osaka"}, {"Japanese", kShutsuryoku, ""}};
  OpenBuilt(Named({"a/x.txt", "a/b/y.txt", "top.txt"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MakeFolder(c.folder);
    if (!c.lookAlike.empty()) MakeFolder(c.lookAlike);
    // The folder a (folder mode), then two rows of the top level (items mode).
    SelectFolder("a");
    Log().browseAnswers.push_back(BrowseAnswer{true, true, At(c.folder)});
    Command(40003);
    SelectFolder("");
    SelectRows({"a", "top.txt"});
    Log().browseAnswers.push_back(BrowseAnswer{true, true, At(c.folder + "/")});
    Command(40003);
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(FilesUnder(c.folder), (std::vector<std::string>{"a/b/y.txt", "a/x.txt", "top.txt"}));
    EXPECT_EQ(ReadFileAt(c.folder + "/top.txt"), "data of top.txt");
    if (!c.lookAlike.empty()) {
      EXPECT_TRUE(FilesUnder(c.lookAlike).empty());
    }
  }
}

// A file whose name the ANSI code page cannot hold is not inserted: the add-file error, and the
// archive stays as it was, also where a look-alike of that name lies beside it.
TEST_F(WidePathsTest, FileNamesTheAnsiCodePageCannotHoldGetTheAddFileError) {
  struct Case {
    const char* label;
    std::string name;
    std::string lookAlike;
    bool in932;  // code page 932 cannot hold it either
  };
  const Case cases[] = {
      {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC.txt", "", false},  // 日本.txt
      {"Macron", "\xC4\x81.txt", "a.txt", true},                // ā.txt
      {"MacronO", std::string(kOsaka) + ".txt", "Osaka.txt", true},
  };
  std::string archive = OpenBuilt(Named({"data/old.txt"}));
  std::string before = ReadWholeFile(archive);
  SelectFolder("data");
  for (const Case& c : cases) {
    if (Japanese() && !c.in932) continue;
    SCOPED_TRACE(c.label);
    WriteFileAt(c.name, "the file");
    if (!c.lookAlike.empty()) WriteFileAt(c.lookAlike, "its look-alike");
    Log().boxes.clear();
    Log().openAnswers.push_back(At(c.name));
    Command(40007);
    DropFiles({At(c.name)});
    EXPECT_EQ(Texts(), (std::vector<std::string>{kAddFileError, kAddFileError}));
    EXPECT_EQ(ReadWholeFile(archive), before);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"old.txt|0 kB||file"}));
  }
}

// A file name that the ANSI code page holds is stored as its bytes there, whole characters: in
// code page 932 the second byte of "ソ" and "表" is the byte of "\", and the name is kept whole.
TEST_F(WidePathsTest, FileNamesAreStoredInTheAnsiCodePage) {
  struct Case {
    const char* label;
    unsigned codePage;
    std::string name;    // on disk, UTF-8
    std::string member;  // in the archive
  };
  const Case cases[] = {
      {"Western", 1252, "caf\xC3\xA9.txt", "caf\xE9.txt"},
      {"Katakana", 932, "\xE3\x82\xBD.txt", "\x83\x5C.txt"},                   // ソ.txt
      {"Kanji", 932, "\xE8\xA1\xA8\xE7\xA4\xBA.txt", "\x95\x5C\x8E\xA6.txt"},  // 表示.txt
  };
  OpenBuilt(Named({"data/old.txt"}));
  SelectFolder("data");
  std::vector<std::string> expected = {"data/old.txt"};
  for (const Case& c : cases) {
    if (c.codePage != GetACP()) continue;
    SCOPED_TRACE(c.label);
    // From a folder whose name is no text in the ANSI code page, as inserts come from anywhere.
    std::string folder = std::string(kNihongo) + "-" + c.label;
    MakeFolder(folder);
    WriteFileAt(folder + "/" + c.name, c.label);
    Log().openAnswers.push_back(At(folder + "/" + c.name));
    Command(40007);
    EXPECT_TRUE(Texts().empty());
    expected.push_back("data/" + c.member);
    EXPECT_EQ(Names(), expected);
  }
}

// Members named in Shift-JIS extract under their own names in code page 932, into a folder that
// is named with such a character itself.
TEST_F(WidePathsTest, ShiftJisMembersExtractIntoAFolderNamedInJapanese) {
  if (!Japanese()) GTEST_SKIP() << "needs code page 932";
  OpenBuilt(Named({"\x83\x5C.txt", "\x95\x5C\x8E\xA6.txt", "dir\x83\x5C/in.txt"}));
  std::string folder = "\xE8\xA1\xA8";  // 表
  MakeFolder(folder);
  SelectFolder("");
  Log().browseAnswers.push_back(BrowseAnswer{true, true, At(folder)});
  Command(40003);
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(FilesUnder(folder),
            (std::vector<std::string>{"dir\xE3\x82\xBD/in.txt", "\xE3\x82\xBD.txt",
                                      "\xE8\xA1\xA8\xE7\xA4\xBA.txt"}));
  EXPECT_EQ(ReadFileAt(folder + "/\xE3\x82\xBD.txt"), "data of \x83\x5C.txt");
}

}  // namespace

namespace {

// The system's own dialogs, answered as a user would: the open-file dialog with the path typed
// into its file name box and its Open button, the folder browser with the folder chosen and its
// OK button once the folder is selected in its tree. A timer of the thread runs while the
// dialog's own loop does; a dialog still open after some tries is cancelled, so that a wrong
// answer fails the test instead of waiting.
struct DialogAnswer {
  HWND main = nullptr;
  std::wstring path;
  int tries = 0;
  int answered = 0;
};
DialogAnswer dialogAnswer;

std::wstring LastLevel(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The text of the item selected in the folder browser's tree.
std::wstring SelectedFolder(HWND browser) {
  HWND tree = FindWindowExW(browser, nullptr, L"SysTreeView32", nullptr);
  if (tree == nullptr) return L"";
  wchar_t text[MAX_PATH] = L"";
  TVITEMW item = {};
  item.mask = TVIF_HANDLE | TVIF_TEXT;
  item.hItem = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  item.pszText = text;
  item.cchTextMax = MAX_PATH;
  if (item.hItem == nullptr ||
      !SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) {
    return L"";
  }
  return item.pszText;
}

BOOL CALLBACK AnswerDialog(HWND window, LPARAM) {
  wchar_t className[16] = L"";
  GetClassNameW(window, className, 16);
  if (window == dialogAnswer.main || std::wstring(className) != L"#32770" ||
      !IsWindowVisible(window)) {
    return TRUE;
  }
  if (++dialogAnswer.tries > 50) {
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return FALSE;
  }
  wchar_t title[64] = L"";
  GetWindowTextW(window, title, 64);
  if (std::wstring(title) == L"Open Archive") {
    // The file name box: a combo box in the Explorer-style dialog, an edit in the older one.
    for (int id : {0x47C, 0x480}) SetDlgItemTextW(window, id, dialogAnswer.path.c_str());
  } else if (SelectedFolder(window) != LastLevel(dialogAnswer.path)) {
    // The browser may still be filling its tree: OK only once the folder is selected there.
    SendMessageW(window, BFFM_SETSELECTIONW, TRUE,
                 reinterpret_cast<LPARAM>(dialogAnswer.path.c_str()));
    return FALSE;
  }
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  ++dialogAnswer.answered;
  return FALSE;
}

void CALLBACK AnswerTimer(HWND, UINT, UINT_PTR, DWORD) {
  EnumThreadWindows(GetCurrentThreadId(), AnswerDialog, 0);
}

class SystemDialogsTest : public WidePathsTest {
 protected:
  // The menu command with the system's dialogs, which are answered with `path`.
  void CommandAnswered(int id, const std::string& path) {
    Services scripted = app->services;
    app->services = SystemServices();
    app->services.messageBox = scripted.messageBox;
    dialogAnswer = DialogAnswer{Main(), Utf16(path)};
    UINT_PTR timer = SetTimer(nullptr, 0, 100, AnswerTimer);
    Command(id);
    KillTimer(nullptr, timer);
    app->services = scripted;
    EXPECT_GE(dialogAnswer.answered, 1);
    EXPECT_LE(dialogAnswer.tries, 50);
  }
};

TEST_F(SystemDialogsTest, OpenAndExtractReachTheFoldersTheDialogsNamed) {
  MakeFolder(kOsaka);
  MakeFolder("Osaka");
  PlaceArchive(Named({"right/x"}), std::string(kOsaka) + "/test.rfa");
  PlaceArchive(Named({"wrong/y"}), "Osaka/test.rfa");
  CommandAnswered(40001, At(std::string(kOsaka) + "/test.rfa"));
  EXPECT_TRUE(Texts().empty());
  ASSERT_TRUE(app->archive.IsOpen());
  EXPECT_EQ(TreeOutline(), (std::vector<std::string>{"*", " right"}));

  std::string out = std::string(kOsaka) + "/" + kShutsuryoku;
  MakeFolder(out);
  SelectFolder("right");
  CommandAnswered(40003, At(out));
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"right/x"}));
  EXPECT_EQ(FilesUnder("Osaka"), (std::vector<std::string>{"test.rfa"}));
}

}  // namespace
