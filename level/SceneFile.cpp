// An SCN file: the level container with one "Header" section whose record
// names the level's GRF.

#include "core/FileIO.h"
#include "core/Messages.h"
#include "core/Status.h"
#include "level/internal/LevelContainer.h"
#include "level/LevelFile.h"

Status WriteSceneFile(const std::string& path, const std::string& text, MessageSink& say, SafeOutputFile* staged) {
  // The record holds 0x16, three zero bytes, then the text and its zero.
  const size_t room = kSceneRecordSize - 4 - 1;
  if (text.size() > room)
    return Refuse(path, "the level path is " + std::to_string(text.size()) +
                            " bytes long; a scene file holds at most " + std::to_string(room));
  if (text.find('\0') != std::string::npos) return Refuse(path, "the level path holds a zero byte");

  LevelWriter w;
  static const std::string kHeader = "Header";
  const LevelWriter::NameRef headerName = w.registerName(kHeader);
  w.setSectionCount(1);

  say.Output("Saving: '%s'\n", path.c_str());
  SafeOutputFile own;
  SafeOutputFile& file = staged ? *staged : own;
  if (Status s = file.open(path); !s) return s;
  say.Output("Writing name table\n");
  w.startFile(file.file());

  w.beginSection(headerName, SectionSceneHeader);
  w.u8(0x16);
  w.zeros(3);
  w.bytes(text.data(), text.size());
  w.zeros(kSceneRecordSize - 4 - text.size());
  w.endSection();

  std::string problem;
  if (!w.finish(problem)) {
    file.abandon();
    return Refuse(path, problem);
  }
  return staged ? Status() : file.commit();
}
