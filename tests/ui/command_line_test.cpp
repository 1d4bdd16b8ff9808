// The archive named on the command line, as Explorer's "Open", "Open with" and a drop on the
// program's icon pass it: opened as "Open Rfa" opens the file its dialog gives.
#include <string>
#include <vector>

#include "ui_harness.h"

namespace {

std::wstring Wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

class CommandLineTest : public MainWindowTest {
 protected:
  std::string RootText() {
    char text[600] = "";
    HTREEITEM root =
        reinterpret_cast<HTREEITEM>(SendMessageA(Tree(), TVM_GETNEXTITEM, TVGN_ROOT, 0));
    if (root == nullptr || !app->tree.GetItemText(text, sizeof text, root)) return "<none>";
    return text;
  }
  bool Open(const std::wstring& arguments) {
    bool opened =
        app->OpenCommandLineArchive((L"\"C:\\Pellmor\\Pellmor.exe\" " + arguments).c_str());
    Pump();
    return opened;
  }
};

// Where the archive lies and how the command line names it; ARCHIVE stands for its path.
struct CommandLine {
  const char* name;
  const char* file;     // in the scratch directory
  const wchar_t* form;  // the arguments
};

void PrintTo(const CommandLine& line, std::ostream* out) { *out << line.name; }

class NamedOnTheCommandLine : public CommandLineTest,
                              public ::testing::WithParamInterface<CommandLine> {};

TEST_P(NamedOnTheCommandLine, OpensAsOpenRfaDoes) {
  const CommandLine& line = GetParam();
  std::string path = scratch.Path(line.file);
  ASSERT_TRUE(Named({"a/x", "a/b/y", "top"}).WriteTo(path));
  std::wstring arguments = line.form;
  arguments.replace(arguments.find(L"ARCHIVE"), 7, Wide(path));
  EXPECT_TRUE(Open(arguments));
  EXPECT_TRUE(Texts().empty());
  EXPECT_TRUE(app->archive.IsOpen());
  EXPECT_EQ(RootText(), path);
  EXPECT_EQ(TreeOutline(), (std::vector<std::string>{"*", " a", "  b"}));
  // Nothing is selected or listed yet: the user goes on as after the dialog.
  EXPECT_EQ(app->selectionMode, SelectionMode::None);
  EXPECT_TRUE(Rows().empty());
  SelectFolder("a");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"b||Folder|folder", "x|0 kB||file"}));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, NamedOnTheCommandLine,
    ::testing::Values(CommandLine{"Quoted", "with space.rfa", L"\"ARCHIVE\""},
                      CommandLine{"Plain", "plain.rfa", L"ARCHIVE"},
                      CommandLine{"SecondArgumentIgnored", "first.rfa", L"ARCHIVE second.rfa"},
                      CommandLine{"OptionIgnored", "after.rfa", L"--verbose \"ARCHIVE\""}),
    [](const ::testing::TestParamInfo<CommandLine>& info) { return info.param.name; });

TEST_F(CommandLineTest, NoArgumentOpensNothing) {
  EXPECT_FALSE(app->OpenCommandLineArchive(L"\"C:\\Pellmor\\Pellmor.exe\""));
  EXPECT_FALSE(app->OpenCommandLineArchive(L"Pellmor.exe   "));
  EXPECT_FALSE(app->OpenCommandLineArchive(L"Pellmor.exe -x"));
  EXPECT_TRUE(Texts().empty());
  EXPECT_FALSE(app->archive.IsOpen());
  EXPECT_TRUE(TreeOutline().empty());
}

TEST_F(CommandLineTest, AnArchiveThatCannotBeOpenedShowsTheOpenErrorAndAnEmptyWindow) {
  std::string notArchive = DiskFile("not.rfa", "no header here");
  for (const std::string& path : {scratch.Path("missing.rfa"), notArchive}) {
    Log().boxes.clear();
    EXPECT_FALSE(Open(L"\"" + Wide(path) + L"\""));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Error: Error, could not open archive"}));
    EXPECT_FALSE(app->archive.IsOpen());
    EXPECT_TRUE(TreeOutline().empty());
  }
}

// A name that the ANSI code page cannot hold opens by its own path; the tree's root shows that
// path as far as the ANSI control can, every character the code page lacks as "?".
TEST_F(CommandLineTest, ANameOutsideTheCodePageOpensByItsOwnPath) {
  std::string plain = scratch.Path("plain.rfa");
  ASSERT_TRUE(Named({"a/x"}).WriteTo(plain));
  std::wstring folder = Wide(scratch.Path("")) + L"\x014C\x03A9 folder";
  std::wstring path = folder + L"\\\x014Cmega \x4E2D.rfa";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(MoveFileW(Wide(plain).c_str(), path.c_str()));
  EXPECT_TRUE(Open(L"\"" + path + L"\""));
  EXPECT_TRUE(Texts().empty());
  EXPECT_TRUE(app->archive.IsOpen());
  EXPECT_EQ(TreeOutline(), (std::vector<std::string>{"*", " a"}));
  // Code page 932 has the Omega and the Han character, code page 1252 neither; the O with a
  // macron is in neither and shows as "?", never as "O".
  std::string shown =
      GetACP() == 932 ? "?\x83\xB6 folder\\?mega \x92\x86.rfa" : "?? folder\\?mega ?.rfa";
  EXPECT_EQ(RootText(), scratch.Path("") + shown);
  DeleteFileW(path.c_str());
  RemoveDirectoryW(folder.c_str());
}

}  // namespace
