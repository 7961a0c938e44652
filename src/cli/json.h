#pragma once
// A minimal writer of the JSON objects solvanta-cli prints: values are texts, numbers,
// null, objects, arrays of objects and arrays of texts.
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
    JsonObject& add(const std::string& key, const JsonObject& value);
    JsonObject& add(const std::string& key, const std::vector<JsonObject>& values);
    // An array of texts.
    JsonObject& add(const std::string& key, const std::vector<std::string>& values);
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

}  // namespace solvanta::cli
