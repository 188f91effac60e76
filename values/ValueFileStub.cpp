/*
 * Nothing is parsed or written here: the readers return false, positions come out as zero, and
 * ImportValues closes the stream it receives.
 */
#include "values/ValueFile.h"
bool ReadValueFile(ValueSet& set, std::FILE*) { set.clear(); return false; }
bool ParseValue(std::FILE*, Value&, const char*) { return false; }
void ImportValues(ValueIndex&, std::FILE* stream, const std::string&) { if (stream) std::fclose(stream); }
void WriteValue(const Value&, std::FILE*, int) {}
void LocateFilePosition(std::FILE*, int& line, int& column, char* buffer, size_t bufferSize) {
  line = column = 0;
  if (buffer && bufferSize) buffer[0] = 0;
}
