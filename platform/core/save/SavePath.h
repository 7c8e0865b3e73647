#pragma once
// Where a save's name leads. The kernel follows every link, with its own rules for links and
// files in shared sticky folders (fs.protected_symlinks, fs.protected_regular), so a save goes
// nowhere a shell's `>` would not: a link it would not follow, or one that leads to nothing it
// could open, is not followed here either.
#include <string>

struct TSavePath {
    int folderFd = -1;   // O_PATH: the folder the file is, or will be, in
    std::string folder;  // its path, for messages
    std::string base;    // the file's name there
};

// False for a name the kernel would not follow to a file: a loop, a chain too long, a link the
// kernel refuses to follow, a missing folder, a name it refuses.
bool ResolveSavePath(const std::string& name, TSavePath& path);
