#pragma once
// The render command: the main window's figure of one or several files written by the
// figure export.
#include <optional>
#include <string>
#include <vector>

namespace solvanta::cli {

struct RenderOptions {
    std::vector<std::string> files;
    std::string out;
    std::optional<double> low, high;
    std::string cmap = "Custom";
    bool db = false;
    bool utc = false;
    std::string title;
    std::string overview = "mean";  // what a pixel of many samples shows: "mean" or "peak"
    // The GOES X-ray flux under the spectrum: the spacecraft whose day file is fetched
    // from the archive, or a local XRS file (the spacecraft then names the flux axis).
    std::optional<int> goes;
    std::string goes_file;
};

// Returns the JSON line to print; throws on failure.
std::string render_figure(const RenderOptions& options);

}  // namespace solvanta::cli
