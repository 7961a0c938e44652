#pragma once
// A minimal writer of one flat JSON object per command, as solvanta-cli prints.
#include <optional>
#include <string>
#include <vector>

namespace solvanta::cli {

class JsonObject {
public:
    JsonObject& add(const std::string& key, const std::string& value);
    JsonObject& add(const std::string& key, const char* value) { return add(key, std::string(value)); }
    JsonObject& add(const std::string& key, double value);  // NaN and infinities as null
    JsonObject& add(const std::string& key, long long value);
    JsonObject& add(const std::string& key, std::size_t value) { return add(key, static_cast<long long>(value)); }
    JsonObject& add(const std::string& key, int value) { return add(key, static_cast<long long>(value)); }
    JsonObject& add_null(const std::string& key);
    // A value already written as JSON (an array, a nested object).
    JsonObject& add_raw(const std::string& key, const std::string& json);
    template <class T>
    JsonObject& add(const std::string& key, const std::optional<T>& value) {
        return value ? add(key, *value) : add_null(key);
    }
    std::string str() const;

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

std::string json_string(const std::string& s);
std::string json_number(double v);
// "[a, b, ...]" of values already written as JSON.
std::string json_array(const std::vector<std::string>& items);

}  // namespace solvanta::cli
