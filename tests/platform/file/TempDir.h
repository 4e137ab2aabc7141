#pragma once
// A fresh directory per test, removed with everything in it afterwards.

#include "platform/file/FileFaults.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using testsupport::ReadFile;
using testsupport::WriteFile;

// A UTF-8 name as a path. The file layer takes UTF-8 on both systems; std::filesystem on
// Windows would read a plain string byte by byte.
inline std::filesystem::path U8Path(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

class TempDirTest : public ::testing::Test {
protected:
    void TearDown() override { ClearFileFaults(); }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    testsupport::TempFolder m_folder{"file"};
    const std::filesystem::path& m_dir = m_folder.path();
};
