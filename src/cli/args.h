#pragma once
// Command-line arguments of one solvanta-cli command.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "util/text.h"

namespace solvanta::cli {

// Bad usage: the message and the usage text go to standard error, exit code 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Positional arguments, --name value options and --flag options of one command.
struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::set<std::string> flags;

    // Arguments from index `first` on; `value_options` take the next argument as their
    // value, `flag_options` stand alone.
    static Args parse(int argc, char** argv, int first, const std::vector<std::string>& value_options,
                      const std::vector<std::string>& flag_options = {}) {
        Args a;
        for (int i = first; i < argc; ++i) {
            const std::string arg = argv[i];
            if (std::find(flag_options.begin(), flag_options.end(), arg) != flag_options.end()) {
                a.flags.insert(arg);
            } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
                bool known = false;
                for (const std::string& o : value_options) known |= (o == arg);
                if (!known) throw UsageError("unknown option " + arg);
                if (i + 1 >= argc) throw UsageError("option " + arg + " needs a value");
                a.options[arg] = argv[++i];
            } else {
                a.positional.push_back(arg);
            }
        }
        return a;
    }
    std::optional<std::string> option(const std::string& name) const {
        auto it = options.find(name);
        if (it == options.end()) return std::nullopt;
        return it->second;
    }
    bool flag(const std::string& name) const { return flags.count(name) > 0; }
    double number(const std::string& name, double fallback) const {
        const auto v = option(name);
        if (!v) return fallback;
        const auto d = parse_real(*v);
        if (!d) throw UsageError("option " + name + " needs a number, not '" + *v + "'");
        return *d;
    }
    // The noise thresholds --low and --high (each its default when not given): the lower
    // must lie below the upper, as the window's sliders keep them.
    std::pair<double, double> thresholds(double low_default, double high_default) const {
        const double low = number("--low", low_default), high = number("--high", high_default);
        if (!(low < high)) {
            throw UsageError("the lower threshold must lie below the upper one (--low " + format_real(low) +
                             ", --high " + format_real(high) + ")");
        }
        return {low, high};
    }
};

}  // namespace solvanta::cli
