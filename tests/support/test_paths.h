#pragma once
#include <string>

namespace solvanta::test {

// The real observation that many tests open: Birr, 7 June 2011 from 06:24:00.213 UT,
// 200 channels by 3600 samples.
inline constexpr const char* kRealFile = "callisto/BIR_20110607_062400_10.fit";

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
