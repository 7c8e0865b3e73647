// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Files for tests: a fresh folder per test, removed with everything in it.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <cstdlib>

// Not copyable, so only one object ever removes the folder.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp fills in the trailing X characters in place, so the pattern lives in a writable
        // string, and a failure throws instead of leaving an unset path.
        std::string pattern = (std::filesystem::temp_directory_path() / "kverlin-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir()
    {
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Gives a string, for the helpers that take paths as strings.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

    // The names in the folder, to see that no temporary was left behind.
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.insert(entry.path().filename().string());
        return names;
    }

private:
    std::filesystem::path path_;
};

// Binary mode writes the bytes without line-end translation, and trunc drops any old content. A
// folder that does not exist makes it throw.
inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    // Reads the whole file byte for byte; an empty file gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
