// A fresh folder under /tmp for one test, removed with everything in it when the object goes;
// enter() makes it the working folder until then. Header only; main thread.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class TempFolder
{
  public:
    // The folder is /tmp/parvela-<tag>-XXXXXX; path() is empty when it could not be made.
    explicit TempFolder(const char *tag = "test")
    {
        std::string pattern = std::string("/tmp/parvela-") + tag + "-XXXXXX";
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        if (entered_) std::filesystem::current_path(old_, ec);
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    void enter()
    {
        if (!entered_) old_ = std::filesystem::current_path();
        entered_ = true;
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
    bool entered_ = false;
};
