/*
 * Builds JSON text by hand. Each add call turns its value into finished JSON text at once and
 * stores it beside its key in call order, so str() only joins the pairs inside braces. A nested
 * object or array is rendered by its own str() when it is added, so later changes to it are not
 * seen. Keys are not checked, and adding one twice writes it twice.
 */
#include "json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace solvanta::cli {

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string json_number(double v) {
    if (!std::isfinite(v)) return "null";
    char buf[64];
    // to_chars without a format gives the shortest text that reads back to the same double, and it
    // ignores the locale, so the decimal separator is always '.'.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

JsonObject& JsonObject::add(const std::string& key, const std::string& value) {
    fields_.emplace_back(key, json_string(value));
    return *this;
}
JsonObject& JsonObject::add(const std::string& key, double value) {
    fields_.emplace_back(key, json_number(value));
    return *this;
}
JsonObject& JsonObject::add(const std::string& key, long long value) {
    fields_.emplace_back(key, std::to_string(value));
    return *this;
}
JsonObject& JsonObject::add_null(const std::string& key) {
    fields_.emplace_back(key, "null");
    return *this;
}

JsonObject& JsonObject::add(const std::string& key, const JsonObject& value) {
    fields_.emplace_back(key, value.str());
    return *this;
}
JsonObject& JsonObject::add(const std::string& key, const std::vector<JsonObject>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += values[i].str();
    }
    fields_.emplace_back(key, out + "]");
    return *this;
}

JsonObject& JsonObject::add(const std::string& key, const std::vector<std::string>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += json_string(values[i]);
    }
    fields_.emplace_back(key, out + "]");
    return *this;
}

std::string JsonObject::str() const {
    std::string out = "{";
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (i) out += ", ";
        out += json_string(fields_[i].first) + ": " + fields_[i].second;
    }
    return out + "}";
}

}  // namespace solvanta::cli
