#pragma once
#include <string>

namespace solvanta::test {

// A file of the shared real-data folder, e.g. data_file("callisto/BIR_20110607_062400_10.fit").
std::string data_file(const std::string& relative);

// A fresh empty folder under the system's temporary folder, removed at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace solvanta::test
