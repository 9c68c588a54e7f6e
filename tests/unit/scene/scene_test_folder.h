// A temporary working folder for tests that read files from the current directory.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// Creates a uniquely named folder under /tmp and, when destroyed, returns to the earlier directory
// before deleting it; enter() changes the directory for the whole process.
class TestFolder
{
  public:
    TestFolder()
    {
        char tmpl[] = "/tmp/parvela-scene-XXXXXX";
        path_ = mkdtemp(tmpl);
        old_ = std::filesystem::current_path();
    }
    ~TestFolder()
    {
        std::filesystem::current_path(old_);
        // With an error code, remove_all reports a failed deletion without throwing from the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    void enter()
    {
        std::filesystem::current_path(path_);
    }
    std::string file(const std::string &name) const
    {
        return path_ + "/" + name;
    }
    const std::string &path() const
    {
        return path_;
    }

  private:
    std::string path_;
    std::filesystem::path old_;
};
