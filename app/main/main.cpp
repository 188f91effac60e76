// Entry point of ZSBAdd: records the working directory, runs the editor, and
// ends with exit status 0 whatever happened.
#include "app/ZSBAdd.h"
#include "core/Platform.h"

int main(int argc, char** argv) {
  StartDirectory = CurrentDirectory();
  ZSBAdd(argc, argv);
  return 0;
}
