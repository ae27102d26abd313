#pragma once
// What the desktop knows about files: type names from shared-mime-info, theme icons as
// .ico images, and which types are programs rather than documents.
//
// Threads: the thread of the host's GUI application (icons are drawn with Qt); without
// a GUI application in the process there are no icons, everything else works on any
// thread.

#include <filesystem>
#include <map>
#include <string>

namespace zep::platform::files {

class DesktopFiles {
  public:
    // The MIME type's name for a file or folder (by name and content; folders are
    // "inode/directory"), without following a final symbolic link.
    std::string mimeType(const std::filesystem::path& path) const;
    // The type's description in the desktop's language ("PDF document").
    std::string typeName(const std::string& mimeType) const;
    // The theme icon of the type (or the named theme icon) as an .ico image, drawn
    // once per type; empty without a GUI application or without an icon.
    std::string iconForType(const std::string& mimeType);
    std::string iconNamed(const std::string& iconName);
    // Whether the type is, or is a subclass of, a program, library, script, desktop
    // entry, package or Java archive: such files are never opened on the server's word.
    bool isProgramType(const std::string& mimeType) const;

  private:
    std::map<std::string, std::string> icons_;  // by MIME type or "icon:" + name
};

// A 32x32 ARGB picture (rows top down) as an .ico file image holding it as PNG, or
// empty when it cannot be encoded. Exposed for tests.
std::string icoFromPng(const std::string& png, int width, int height);

}  // namespace zep::platform::files
