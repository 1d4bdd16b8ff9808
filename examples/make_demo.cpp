// Writes the demo archive examples/demo.rfa with the project's archive builder.
#include <cstdio>
#include <string>

#include "support/archive_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_demo OUTPUT.rfa\n", stderr);
    return 2;
  }
  ArchiveBuilder builder;
  builder.Version("RFA Archive demo 1.0");
  builder.Member("readme.txt", "Pellmor demo archive.\nOpen the folders on the left.\n");
  builder.Member("licence.txt", "This demo archive is free to copy.\n");
  const char* folders[] = {"maps/", "maps/desert/", "maps/forest/", "sounds/", "textures/"};
  int n = 0;
  for (const char* folder : folders) {
    for (int i = 1; i <= 3; ++i) {
      std::string name = std::string(folder) + "item" + std::to_string(i) + ".dat";
      // Counts on across the folders, so all 15 files differ in size and filler: the first is 700
      // bytes of 'b', the last 10,500 bytes of 'p'.
      ++n;
      std::string content(static_cast<size_t>(700 * n), static_cast<char>('a' + n % 26));
      builder.Member(name, content);
    }
  }
  std::string large;
  // The letters 'A' to 'W' repeat every 23 bytes, so the pattern does not line up with
  // power-of-two blocks: byte 65,536 is 'J', not 'A'.
  for (int i = 0; i < 200000; ++i) large += static_cast<char>('A' + i % 23);
  builder.Member("textures/large.bin", large);
  // Comes after the textures entries, so the sounds members are not contiguous in the order added.
  builder.Member("sounds/theme.txt", "la la la\n");
  if (!builder.WriteTo(argv[1])) {
    std::fprintf(stderr, "make_demo: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
