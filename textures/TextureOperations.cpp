// Repacking, bitmap addition and PID checks.
#include "textures/TextureOperations.h"

// CheckPid judges a PID by loading it into a directory of its own and passing back whether that
// worked.
bool RebuildTextures(const TextureFiles&, const TextureFiles&) { return false; }
bool RefreshTextures(const TextureFiles&, const TextureFiles&) { return false; }
bool AddBitmapFile(const std::string&, uint32_t, bool, bool, bool) { return false; }
bool AddBitmapWithMask(const std::string&, const std::string&, uint32_t, bool, bool) { return false; }
bool CheckPid(const std::string& pidPath) {
  // Lives only for this call: the parsed entries and palettes are dropped on return, and the
  // outcome is all that remains.
  TextureDirectory directory;
  return directory.Load(pidPath);
}
bool WritePidPicture(const std::string&, const std::string&) { return false; }
bool WritePagePicture(const TexturePage&) { return false; }
bool WritePagePictureTo(const std::string&, const TexturePage&) { return false; }
