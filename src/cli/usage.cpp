// Every text that names rfa's commands and options, made from the option table.
#include "cli/usage.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

// Builds strings from kCommandTable and kOptionTable in two styles, and prints nothing itself.
// Terminal help passes option summaries through Plain, which drops the backquotes, and lays them
// out in columns with OptionLine and Wrap. Manual text passes through Roff, which turns the same
// backquotes, option names and placeholders into font changes. UsageLine feeds both styles, and
// two of its callers cut its "rfa NAME" prefix off by length, so that prefix and those callers
// must change together.
constexpr size_t kWidth = 79;
constexpr size_t kOptionColumn = 27;

// A table row with a null `run` is still listed in the help, but it gets no options and doesn't
// count among an option's takers.
bool IsCommand(const CommandEntry& command) { return command.run != nullptr; }

// Whether a later entry of the table describes the same option: its forms are shown once.
bool FirstOfItsName(size_t index) {
  // Only lower indexes are compared, so of several rows sharing a longName just the lowest returns
  // true.
  for (size_t i = 0; i < index; ++i) {
    if (std::strcmp(kOptionTable[i].longName, kOptionTable[index].longName) == 0) return false;
  }
  return true;
}

// "[-C DIR]", "[--json]", "[--[no-]progress]", "[--like ARCHIVE]".
std::string UsageToken(const OptionEntry& option) {
  std::string token = "[";
  // The short form wins when there is one, so "[no-]" shows only for an option without a short
  // name.
  if (option.shortName != 0) {
    token += '-';
    token += option.shortName;
  } else {
    token += option.negatable ? "--[no-]" : "--";
    token += option.longName;
  }
  if (option.valueName != nullptr) token += std::string(" ") + option.valueName;
  return token + "]";
}

// Declared ahead because Forms calls it before its definition.
std::string LongForms(const OptionEntry& option);

// "-C, --directory DIR", "--json", "--progress, --no-progress".
std::string Forms(const OptionEntry& option) {
  std::string forms;
  if (option.shortName != 0) forms = std::string("-") + option.shortName + ", ";
  return forms + LongForms(option);
}

// The long forms alone: "--directory DIR", "--progress, --no-progress".
std::string LongForms(const OptionEntry& option) {
  std::string forms;
  forms += std::string("--") + option.longName;
  if (option.valueName != nullptr) forms += std::string(" ") + option.valueName;
  if (option.negatable) forms += std::string(", --no-") + option.longName;
  return forms;
}

// The text as the help prints it: without the backquotes that mark literal words.
std::string Plain(const char* text) {
  std::string plain;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != '`') plain += *p;
  }
  return plain;
}

// Words of `text` after `first`, broken before kWidth; each further line begins with `indent`
// spaces.
std::string Wrap(const std::string& first, const std::string& text, size_t indent) {
  std::string out = first;
  size_t lineBegin = 0;
  // `first` may already end in padding; a separating space is added only when it doesn't, as after
  // "usage:".
  bool spaced = first.empty() || first.back() == ' ';
  bool anyOnLine = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end + 1;
    // Runs of spaces yield empty words, which are dropped, so they collapse to a single space.
    if (word.empty()) continue;
    // The 1 is the space before the word: with 70 characters on the line, a word of 8 makes 79 and
    // stays, one of 9 makes 80 and moves down. Without anyOnLine, a word wider than the line would
    // first leave a line holding nothing but indent.
    if (anyOnLine && out.size() - lineBegin + 1 + word.size() > kWidth) {
      out += '\n';
      lineBegin = out.size();
      out += std::string(indent, ' ');
      spaced = true;
      anyOnLine = false;
    }
    if (!spaced) out += ' ';
    out += word;
    spaced = false;
    anyOnLine = true;
  }
  return out + '\n';
}

// One line of an option list: its forms, the long ones in a column of their own, then the text
// from kOptionColumn on.
std::string OptionLine(const OptionEntry& option, const std::string& text) {
  // Six spaces equal the two of indent plus the four of "-C, ", so long forms line up whether or
  // not a short one precedes them.
  std::string first = option.shortName != 0 ? "  " + Forms(option) : "      " + LongForms(option);
  // At least two spaces must separate the forms from the text: 25 characters still fit before
  // column 27, while 26 push the text to the next line.
  if (first.size() + 2 > kOptionColumn)
    return first + '\n' + Wrap(std::string(kOptionColumn, ' '), text, kOptionColumn);
  first.resize(kOptionColumn, ' ');
  return Wrap(first, text, kOptionColumn);
}

// In roff a bare "-" is a hyphen and "\-" a minus sign, which is what a typed option needs; "\e"
// prints a backslash instead of starting an escape.
std::string RoffEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '-') {
      out += "\\-";
    } else if (c == '\\') {
      out += "\\e";
    } else {
      out += c;
    }
  }
  return out;
}

// Only these exact words are set in italics; a new operand or value name in the tables has to be
// added here to be styled.
bool IsPlaceholder(const std::string& word) {
  static const char* const kPlaceholders[] = {"ARCHIVE", "PATH", "NAME",    "FOLDER",  "DIR", "N",
                                              "SECONDS", "TEXT", "PATTERN", "COMMAND", "FILE"};
  for (const char* placeholder : kPlaceholders) {
    if (word == placeholder) return true;
  }
  return false;
}

// Keeps the dash inside a word like "re-read", or a capital in mid-word, from being taken as the
// start of an option or placeholder.
bool StartsWord(const std::string& text, size_t at) {
  return at == 0 || std::strchr(" [(|/", text[at - 1]) != nullptr;
}

// The cast matters because std::isalpha is undefined for negative values, which a plain char may
// hold.
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// roff ends a sentence where a line ends; within a line it cannot tell.
std::string OneSentenceALine(std::string text) {
  for (size_t at = 0; (at = text.find(". ", at)) != std::string::npos;) {
    // Requiring a capital leaves abbreviations within a sentence alone, and means the new line
    // can't begin with a roff control character. The space is overwritten, so the length and `at`
    // stay valid.
    if (at + 2 < text.size() && std::isupper(static_cast<unsigned char>(text[at + 2]))) {
      text[at + 1] = '\n';
    }
    at += 2;
  }
  return text;
}

// The commands that take the option, for rfa --help: "create, insert", "every command but
// create"; empty when every command takes it or only the program itself.
std::string Takers(const OptionEntry& option) {
  std::string taking;
  std::string notTaking;
  size_t taken = 0;
  size_t commands = 0;
  for (size_t c = 0; c < kCommandCount; ++c) {
    const CommandEntry& command = kCommandTable[c];
    if (!IsCommand(command)) continue;
    ++commands;
    std::string& list = OptionTakenBy(option, command.name) ? taking : notTaking;
    list += std::string(list.empty() ? "" : ", ") + command.name;
    if (OptionTakenBy(option, command.name)) ++taken;
  }
  if (taken == commands || taken == 0) return "";
  // Names the shorter side when few are left out: of ten commands, eight takers give "every
  // command but" and two names, seven are listed.
  if (commands - taken <= 2) return "every command but " + notTaking;
  return taking;
}

}  // namespace

// The operands follow a space even when no option is shown, so there is always a space right after
// the command's name.
std::string UsageLine(const CommandEntry& command) {
  std::string line = std::string("rfa ") + command.name;
  if (IsCommand(command)) {
    for (size_t i = 0; i < kOptionCount; ++i) {
      const OptionEntry& option = kOptionTable[i];
      if (option.inUsage && OptionTakenBy(option, command.name)) line += " " + UsageToken(option);
    }
  }
  return line + " " + command.operands;
}

// The indent of 7 is the width of "usage: ", which puts continued lines under the first word.
std::string CommandHelp(const CommandEntry& command) {
  std::string help = Wrap("usage:", UsageLine(command), 7);
  help += std::string(command.summary) + "\n";
  if (!IsCommand(command)) return help;
  help += "\noptions:\n";
  for (size_t i = 0; i < kOptionCount; ++i) {
    const OptionEntry& option = kOptionTable[i];
    if (OptionTakenBy(option, command.name)) help += OptionLine(option, Plain(option.summary));
  }
  return help;
}

std::string ProgramHelp() {
  std::string help =
      "usage: rfa COMMAND [OPTIONS] ARCHIVE [ARGS...]\n"
      "       rfa -h | --help | --version\n"
      "\n"
      "commands:\n";
  for (size_t c = 0; c < kCommandCount; ++c) {
    const CommandEntry& command = kCommandTable[c];
    std::string head = std::string("  ") + command.name;
    if (command.alias != nullptr) head += std::string(" (") + command.alias + ")";
    // Drops "rfa ", the name and the space after it, 9 characters for "sync", since `head` already
    // shows the name.
    std::string usage = UsageLine(command).substr(4 + std::strlen(command.name) + 1);
    // A usage that runs on is indented deeper than the summary below it, also after a short name.
    help += Wrap(head, usage, std::max<size_t>(head.size() + 1, 7));
    help += "      " + std::string(command.summary) + "\n";
  }
  help += "\noptions (after the command; each for the commands named):\n";
  for (size_t i = 0; i < kOptionCount; ++i) {
    const OptionEntry& option = kOptionTable[i];
    std::string takers = Takers(option);
    std::string text = (takers.empty() ? "" : takers + ": ") + Plain(option.summary);
    help += OptionLine(option, text);
  }
  help +=
      "\n"
      "A NAME holding *, ? or [ is a pattern, unless a member has exactly that name:\n"
      "* and ? within one level, ** across levels, [...] a set of bytes.\n"
      "rfa help COMMAND or rfa COMMAND --help prints a command's usage and options.\n"
      "Options may stand before or after the operands; \"--\" ends them.\n"
      "Exit status: 0 success, 1 failure, 2 usage error.\n";
  return help;
}

// Scans left to right, trying a backquoted span, then an option, then a placeholder, and otherwise
// copying one character. Backquotes come first so that their contents aren't styled again. The
// result must not go through here twice, as its own backslashes would be escaped.
std::string Roff(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '`') {
      size_t close = text.find('`', i + 1);
      // Without a closing backquote the rest of the text becomes bold, and `i` ends past the end,
      // which stops the loop.
      if (close == std::string::npos) close = text.size();
      out += "\\fB" + RoffEscaped(text.substr(i + 1, close - i - 1)) + "\\fP";
      i = close + 1;
      continue;
    }
    // A letter must follow "-", and a letter or "[" must follow "--", so a lone dash, a bare "--"
    // or "-1" stays plain.
    bool option = c == '-' && StartsWord(text, i) && i + 1 < text.size() &&
                  (IsLetter(text[i + 1]) || (text[i + 1] == '-' && i + 2 < text.size() &&
                                             (IsLetter(text[i + 2]) || text[i + 2] == '[')));
    if (option) {
      size_t end = i;
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                   text[end] == '-' || text.compare(end, 5, "[no-]") == 0)) {
        // "[no-]" is stepped over as one unit, so "--[no-]progress" is bold as a whole, while a
        // value name after a space is left to the placeholder test.
        end += text.compare(end, 5, "[no-]") == 0 ? 5 : 1;
      }
      out += "\\fB" + RoffEscaped(text.substr(i, end - i)) + "\\fP";
      i = end;
      continue;
    }
    if (std::isupper(static_cast<unsigned char>(c)) && StartsWord(text, i)) {
      size_t end = i;
      while (end < text.size() && std::isupper(static_cast<unsigned char>(text[end]))) ++end;
      std::string word = text.substr(i, end - i);
      // "PATHs": the placeholder with a plural ending.
      size_t after = end < text.size() && text[end] == 's' ? end + 1 : end;
      // For "PATHs", `end` is 4 and `after` is 5: the word counts as whole, yet only "PATH" is
      // italic and the "s" is copied on the next round.
      bool whole = after == text.size() || !std::isalnum(static_cast<unsigned char>(text[after]));
      if (whole && IsPlaceholder(word)) {
        out += "\\fI" + word + "\\fP";
        i = end;
        continue;
      }
    }
    out += c == '\\' ? std::string("\\e") : std::string(1, c);
    ++i;
  }
  // A line starting with "." or "'" would be read as a roff request and not printed; the
  // zero-width "\&" prevents that.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string ManualSynopsis() {
  std::string synopsis;
  for (size_t c = 0; c < kCommandCount; ++c) {
    const CommandEntry& command = kCommandTable[c];
    std::string usage = UsageLine(command);
    // Unlike ProgramHelp, this keeps the space after the name: it separates the bold name from
    // what follows and lets Roff see a word start there.
    synopsis += ".ti -4n\n\\fBrfa " + std::string(command.name) + "\\fP" +
                Roff(usage.substr(4 + std::strlen(command.name))) + "\n.br\n";
  }
  std::string program;
  for (size_t i = 0; i < kOptionCount; ++i) {
    const OptionEntry& option = kOptionTable[i];
    // "rfa" stands in for a command name here, selecting the options that the program takes
    // without a command.
    if (!OptionTakenBy(option, "rfa")) continue;
    if (!program.empty()) program += " | ";
    if (option.shortName != 0) program += std::string("-") + option.shortName + " | ";
    program += std::string("--") + option.longName;
  }
  // Each line hangs: what does not fit goes on indented below the command's name.
  return ".in +4n\n" + synopsis + ".ti -4n\n\\fBrfa\\fP " + Roff("[" + program + "]") + "\n.in\n";
}

std::string ManualOptions() {
  std::string options;
  for (size_t i = 0; i < kOptionCount; ++i) {
    if (!FirstOfItsName(i)) continue;
    options += ".TP\n" + Roff(Forms(kOptionTable[i])) + "\n";
    // Rows that share a long name are gathered under one tag, each adding its own commands and
    // manual text. Starting at `i` is enough, because FirstOfItsName ruled out earlier ones.
    for (size_t j = i; j < kOptionCount; ++j) {
      const OptionEntry& option = kOptionTable[j];
      if (std::strcmp(option.longName, kOptionTable[i].longName) != 0) continue;
      std::string commands;
      for (size_t c = 0; c < kCommandCount; ++c) {
        const CommandEntry& command = kCommandTable[c];
        // An option whose commands hold "*" gets no list of commands in front of its text.
        if (!IsCommand(command) || std::strchr(option.commands, '*') != nullptr ||
            !OptionTakenBy(option, command.name))
          continue;
        commands += std::string(commands.empty() ? "" : ", ") + "\\fB" + command.name + "\\fP";
      }
      if (!commands.empty()) options += "(" + commands + ")\n";
      // Roff has to run before the split: StartsWord doesn't count a newline as a word boundary,
      // so a placeholder moved to the start of a line would lose its italics.
      options += OneSentenceALine(Roff(option.manual)) + "\n";
    }
  }
  return options;
}

// The name and alias get their bold here directly; only the operands need Roff to find their
// placeholders.
std::string ManualCommandTag(const CommandEntry& command) {
  std::string tag = std::string("\\fB") + command.name + "\\fP";
  if (command.alias != nullptr) tag += std::string(" (\\fB") + command.alias + "\\fP)";
  return tag + " " + Roff(command.operands);
}
