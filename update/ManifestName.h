// Which file names from the manifest may be used. Any thread.
#pragma once

#include <string>

// Does not begin with '\' or '/', holds no ':' and has no segment made of exactly two dots.
bool IsRelativeName(const std::string& name);
// A relative name that is not empty, holds no control character and does not end with a separator,
// so that it names a file inside its base folder after normalisation.
bool IsUsableFileName(const std::string& name);
// A usable name that, below baseDir, reaches no symbolic link on its way.
bool StaysInsideFolder(const std::string& baseDir, const std::string& name);
// Creates the sub-folders of name below baseDir (baseDir itself must exist); false when one cannot
// be made or a link stands in the way. The last component is not looked at.
bool MakeParentFolders(const std::string& baseDir, const std::string& name);
