// Writes the recipes of the player's media tests into a directory: each
// suite's script and the files it reads, for CTest's fixture
// playerapp_media (make-media.sh), which then runs the scripts with the
// build machine's ffmpeg. Under Wine the directory is given in Windows form.
//
//   playerapp_write_media <directory>
#include <cstdio>
#include <string>

#include "MediaRecipes.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: playerapp_write_media <directory>\n");
    return 2;
  }
  for (const media::Recipe& recipe : media::AllRecipes()) {
    if (!media::WriteRecipe(recipe, argv[1])) {
      std::fprintf(stderr, "cannot write %s into %s\n", recipe.name.c_str(), argv[1]);
      return 1;
    }
  }
  return 0;
}
