#pragma once
// A fresh folder of the test's own under $TMPDIR (default /tmp), removed with everything in it
// when it goes; and the same folder made the current directory for as long as it lives.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <cerrno>
#include <cstdlib>
#ifdef _WIN32
#include <random>
#else
#include <unistd.h>
#endif

namespace testsupport {

namespace fs = std::filesystem;

class TempFolder {
public:
    // Named "corv-<tag>-XXXXXX", so a folder left behind tells which tests made it.
    explicit TempFolder(const std::string& tag)
    {
#ifdef _WIN32
        // No mkdtemp: a random name, drawn again while it is taken.
        std::random_device seed;
        std::mt19937 draw(seed());
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            std::string name = "corv-" + tag + "-";
            for (int i = 0; i < 6; ++i)
                name += "abcdefghijklmnopqrstuvwxyz0123456789"[draw() % 36];
            const fs::path candidate = fs::temp_directory_path() / name;
            if (fs::create_directory(candidate))
                m_path = candidate;
        }
        if (m_path.empty())
            throw std::runtime_error("no fresh folder under " + fs::temp_directory_path().string());
#else
        std::string templ = (fs::temp_directory_path() / ("corv-" + tag + "-XXXXXX")).string();
        if (!::mkdtemp(templ.data()))
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + templ);
        m_path = templ;
#endif
    }
    ~TempFolder()
    {
        // A test may have taken the owner's rights away; give them back so that all can go.
        std::error_code ec;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(m_path, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// A fresh folder as the current directory; the old one is current again afterwards.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& tag) : m_old(fs::current_path()), m_folder(tag)
    {
        fs::current_path(m_folder.path());
    }
    ~WorkingFolder()
    {
        std::error_code ec;
        fs::current_path(m_old, ec);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    const fs::path& path() const { return m_folder.path(); }

private:
    fs::path m_old;
    TempFolder m_folder;  // removed after the destructor has made the old directory current
};

}  // namespace testsupport
