// What tells users about rfa agrees with rfa: rfa --help, each command's help and usage line,
// the manual page the build made, the bash completion and the CHANGELOG name the same commands
// and options; and the README's examples run as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/rfa_runner.h"
#include "support/scratch.h"

namespace {

using Names = std::set<std::string>;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t Indent(const std::string& line) {
  size_t n = line.find_first_not_of(' ');
  return n == std::string::npos ? line.size() : n;
}

// Runs of spaces and line breaks as one space, none at the ends.
std::string Squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    bool space = c == ' ' || c == '\n';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Every option that a usage text names: "-k", "--json", "--[no-]progress" as two.
Names OptionsNamedIn(const std::string& text) {
  Names names;
  static const std::regex option(R"((^|[ \[|])(--\[no-\][a-z-]+|--[a-z][a-z-]*|-[a-zA-Z0-9])\b)");
  for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
    std::string name = (*it)[2];
    if (name.compare(0, 7, "--[no-]") == 0) {
      names.insert("--" + name.substr(7));
      names.insert("--no-" + name.substr(7));
    } else {
      names.insert(name);
    }
  }
  return names;
}

// One line of an option list: its forms, and whether it takes a value.
struct Listed {
  std::vector<std::string> forms;
  bool value;
};

// "-C, --directory DIR  ..." and "    --progress, --no-progress": the forms before the text.
Listed ParseForms(std::string forms) {
  size_t gap = forms.find("  ");
  if (gap != std::string::npos) forms.resize(gap);
  Listed listed{{}, false};
  std::istringstream in(forms);
  for (std::string form; std::getline(in, form, ',');) {
    form = Squeezed(form);
    size_t space = form.find(' ');
    if (space != std::string::npos) {
      listed.value = true;
      form.resize(space);
    }
    listed.forms.push_back(form);
  }
  return listed;
}

// The option list that follows the line `heading` in a help text.
std::vector<Listed> OptionList(const std::string& help, const std::string& heading) {
  std::vector<Listed> list;
  bool in = false;
  for (const std::string& line : Lines(help)) {
    if (line.rfind(heading, 0) == 0) {
      in = true;
    } else if (in && line.empty()) {
      break;
    } else if (in && Indent(line) < line.size() && line[Indent(line)] == '-') {
      list.push_back(ParseForms(line.substr(Indent(line))));
    }
  }
  return list;
}

Names FormsOf(const std::vector<Listed>& list) {
  Names names;
  for (const Listed& listed : list) names.insert(listed.forms.begin(), listed.forms.end());
  return names;
}

// rfa --help's commands: each name with its usage ("rfa list [-r] ... ARCHIVE [FOLDER...]").
std::map<std::string, std::string> CommandUsages(const std::string& help) {
  std::map<std::string, std::string> usages;
  std::string current;
  for (const std::string& line : Lines(help)) {
    static const std::regex head(R"(^  ([a-z]+)( \([a-z]\))?( (.*))?$)");
    std::smatch m;
    if (std::regex_match(line, m, head)) {
      current = m[1];
      usages[current] = "rfa " + current + " " + std::string(m[4]);
    } else if (!current.empty() && Indent(line) > 6) {
      usages[current] += " " + line;
    } else if (Indent(line) != 6) {
      current.clear();
    }
  }
  for (auto& usage : usages) usage.second = Squeezed(usage.second);
  return usages;
}

// The usage line at the start of a command's help, without "usage: ".
std::string UsageOf(const std::string& help) {
  std::string usage;
  for (const std::string& line : Lines(help)) {
    if (line.rfind("usage: ", 0) == 0) {
      usage = line.substr(7);
    } else if (!usage.empty() && Indent(line) == 7) {
      usage += " " + line;
    } else {
      break;
    }
  }
  return Squeezed(usage);
}

// roff source as text: fonts dropped, escapes undone.
std::string Deroff(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      out += line[i];
      continue;
    }
    char next = line[++i];
    if (next == 'f' && i + 1 < line.size()) {
      ++i;
    } else if (next == '-') {
      out += '-';
    } else if (next == 'e') {
      out += '\\';
    } else if (next != '&') {
      out += next;
    }
  }
  return out;
}

// The lines of a manual section ".SH NAME", up to the next section.
std::vector<std::string> Section(const std::string& manual, const std::string& name) {
  std::vector<std::string> lines;
  bool in = false;
  for (const std::string& line : Lines(manual)) {
    if (line.rfind(".SH ", 0) == 0) {
      in = line == ".SH " + name;
    } else if (in) {
      lines.push_back(line);
    }
  }
  return lines;
}

// The lines that follow ".TP" (the tags) in a section.
std::vector<std::string> Tags(const std::vector<std::string>& section) {
  std::vector<std::string> tags;
  for (size_t i = 0; i + 1 < section.size(); ++i) {
    if (section[i] == ".TP") tags.push_back(Deroff(section[i + 1]));
  }
  return tags;
}

class Documentation : public ::testing::Test {
 protected:
  void SetUp() override {
    RunResult help = RunRfa({"--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    help_ = help.out;
    usages_ = CommandUsages(help_);
    ASSERT_GT(usages_.size(), 5u) << help_;
    for (const auto& usage : usages_) {
      if (usage.first == "help") continue;
      RunResult own = RunRfa({"help", usage.first});
      ASSERT_EQ(own.status, 0) << usage.first << ": " << own.err;
      commandHelp_[usage.first] = own.out;
    }
  }

  std::string help_;
  std::map<std::string, std::string> usages_;
  std::map<std::string, std::string> commandHelp_;
};

// Each command's usage line names exactly the options its list gives (but -h), rfa --help shows
// the same usage line, and its option list is every command's options together.
TEST_F(Documentation, HelpAndUsageNameTheSameOptions) {
  Names everyForm;
  for (const auto& command : commandHelp_) {
    SCOPED_TRACE(command.first);
    std::string usage = UsageOf(command.second);
    EXPECT_EQ(usage, usages_[command.first]);
    std::vector<Listed> list = OptionList(command.second, "options:");
    ASSERT_FALSE(list.empty()) << command.second;
    Names listed = FormsOf(list);
    everyForm.insert(listed.begin(), listed.end());
    for (const std::string& named : OptionsNamedIn(usage)) {
      EXPECT_EQ(listed.count(named), 1u) << named << " is in the usage, not in the list";
    }
    Names inUsage = OptionsNamedIn(usage);
    for (const Listed& option : list) {
      if (option.forms.back() == "--help") continue;
      bool shown = false;
      for (const std::string& form : option.forms) shown = shown || inUsage.count(form) == 1;
      EXPECT_TRUE(shown) << option.forms.back() << " is listed, not in the usage";
    }
    EXPECT_EQ(listed.count("-h") + listed.count("--help"), 2u);
  }
  everyForm.insert("--version");
  EXPECT_EQ(FormsOf(OptionList(help_, "options")), everyForm);
}

// The manual's SYNOPSIS holds each command's usage line; its OPTIONS has a paragraph for every
// option and nothing else; DESCRIPTION a paragraph for every command.
TEST_F(Documentation, ManualNamesEveryCommandAndOption) {
  if (RfaIsWindows()) GTEST_SKIP() << "the manual page comes with the Linux rfa";
  std::string manual = Slurp(PELLMOR_MANUAL_PAGE);
  ASSERT_FALSE(manual.empty()) << PELLMOR_MANUAL_PAGE;
  std::map<std::string, std::string> synopsis;
  for (const std::string& line : Section(manual, "SYNOPSIS")) {
    std::string text = Deroff(line);
    static const std::regex command(R"(^rfa ([a-z]+) .*)");
    std::smatch m;
    if (std::regex_match(text, m, command)) synopsis[m[1]] = Squeezed(text);
  }
  Names forms;
  for (const std::string& tag : Tags(Section(manual, "OPTIONS"))) {
    Listed listed = ParseForms(tag);
    forms.insert(listed.forms.begin(), listed.forms.end());
  }
  EXPECT_EQ(forms, FormsOf(OptionList(help_, "options")));
  Names described;
  for (const std::string& tag : Tags(Section(manual, "DESCRIPTION"))) {
    described.insert(tag.substr(0, tag.find(' ')));
  }
  for (const auto& usage : usages_) {
    SCOPED_TRACE(usage.first);
    EXPECT_EQ(synopsis[usage.first], usage.second);
    EXPECT_EQ(described.count(usage.first), 1u);
  }
}

// The CHANGELOG of the first release names every command and every option it has.
TEST_F(Documentation, ChangelogNamesEveryCommandAndOption) {
  std::string changelog = Slurp(std::string(PELLMOR_SOURCE_DIR) + "/CHANGELOG.md");
  ASSERT_FALSE(changelog.empty());
  for (const auto& usage : usages_) {
    EXPECT_NE(changelog.find("`" + usage.first), std::string::npos) << usage.first;
  }
  for (const std::string& form : FormsOf(OptionList(help_, "options"))) {
    EXPECT_TRUE(std::regex_search(changelog, std::regex("[`, ]" + form + "[`, =]"))) << form;
  }
  EXPECT_EQ(changelog.find("ew in this release"), std::string::npos);
}

class Completion : public Documentation {
 protected:
  void SetUp() override {
    Documentation::SetUp();
    if (RfaIsWindows()) GTEST_SKIP() << "the bash completion comes with the Linux rfa";
    ASSERT_TRUE(std::filesystem::copy_file(std::string(PELLMOR_SOURCE_DIR) + "/examples/demo.rfa",
                                           scratch_.Path("game.rfa")));
    std::filesystem::create_directory(scratch_.Path("maps"));
  }

  // The replies of the completion for the words, the last being the one under completion, in
  // a bash without start-up files and with the rfa under test first on PATH.
  Names Complete(const std::vector<std::string>& words) {
    std::string rfa = std::getenv("RFA");
    std::string command = "env -i PATH=" + ShellQuote(rfa.substr(0, rfa.rfind('/'))) +
                          ":/usr/bin:/bin bash --norc --noprofile -c " +
                          ShellQuote(
                              "source \"$1\"; shift; COMP_WORDS=(\"$@\"); "
                              "COMP_CWORD=$(($# - 1)); _rfa; printf '%s\\n' \"${COMPREPLY[@]}\"") +
                          " completion " +
                          ShellQuote(std::string(PELLMOR_SOURCE_DIR) + "/docs/rfa-completion.bash");
    for (const std::string& word : words) command += " " + ShellQuote(word);
    RunResult result = RunShell(command, scratch_.Dir());
    EXPECT_EQ(result.status, 0) << result.err;
    Names replies;
    for (const std::string& line : Lines(result.out)) {
      if (!line.empty()) replies.insert(line);
    }
    return replies;
  }

  Scratch scratch_;
};

// The completion offers exactly the options of each command's help, and knows which of them
// take a value: after "-w 5" or "-C maps" the next word is completed as if neither were there.
TEST_F(Completion, OffersEachCommandsOptionsAndSkipsTheirValues) {
  for (const auto& command : commandHelp_) {
    SCOPED_TRACE(command.first);
    std::vector<Listed> list = OptionList(command.second, "options:");
    EXPECT_EQ(Complete({"rfa", command.first, "-"}), FormsOf(list));
    Names plain = Complete({"rfa", command.first, ""});
    EXPECT_FALSE(plain.empty());
    for (const Listed& option : list) {
      for (const std::string& form : option.forms) {
        if (form == "-h" || form == "--help") continue;
        std::vector<std::string> words = {"rfa", command.first, form};
        if (option.value) words.push_back(form == "-C" || form == "--directory" ? "maps" : "1");
        words.push_back("");
        EXPECT_EQ(Complete(words), plain) << form;
      }
    }
  }
  EXPECT_EQ(Complete({"rfa", "x", "-w", "5", "game.rfa", "tex"}), Names{"textures/"});
}

// Each line of the README's code that begins with "rfa" (or "$ rfa", followed by its output)
// runs as written in a fresh folder that holds examples/demo.rfa, in the order they stand.
TEST(Readme, ExamplesRunAsWritten) {
  Scratch scratch;
  std::filesystem::create_directory(scratch.Path("examples"));
  ASSERT_TRUE(std::filesystem::copy_file(std::string(PELLMOR_SOURCE_DIR) + "/examples/demo.rfa",
                                         scratch.Path("examples/demo.rfa")));
  std::vector<std::string> lines = Lines(Slurp(std::string(PELLMOR_SOURCE_DIR) + "/README.md"));
  size_t examples = 0;
  bool fenced = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("```", 0) == 0) fenced = !fenced;
    bool code = fenced || line.rfind("    ", 0) == 0;
    std::string text = line.substr(Indent(line));
    bool shown = text.rfind("$ rfa ", 0) == 0;
    if (!code || (!shown && text.rfind("rfa ", 0) != 0)) continue;
    std::string command = shown ? text.substr(2) : text;
    // The output that a "$ rfa" line shows below it, up to "..." when it is cut short.
    std::string expected;
    bool cut = false;
    for (size_t j = i + 1; shown && j < lines.size(); ++j) {
      std::string next = lines[j].size() >= 4 ? lines[j].substr(4) : "";
      if (lines[j].rfind("    ", 0) != 0 || next.rfind("$ ", 0) == 0) break;
      if (Squeezed(next) == "...") {
        cut = true;
        break;
      }
      expected += next + "\n";
    }
    SCOPED_TRACE("README.md:" + std::to_string(i + 1) + ": " + command);
    ++examples;
    RunResult result =
        RunShell("rfa() { " + RfaCommand({}) + " \"$@\"; }\n" + command, scratch.Dir());
    EXPECT_EQ(result.status, 0) << result.err;
    if (shown && cut) {
      EXPECT_EQ(result.out.compare(0, expected.size(), expected), 0) << result.out;
    } else if (shown) {
      EXPECT_EQ(result.out, expected);
    }
  }
  EXPECT_GE(examples, 3u);
}

}  // namespace
