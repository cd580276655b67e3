/*
 * Builds JSON text in one string. Every begin, key, value and null first calls separate, which
 * writes a comma only between siblings. It uses a stack with one flag per open container, and a
 * flag set by key so the value after a key gets no comma. Each end call pops the innermost flag,
 * so ends must match begins in order.
 */
#include "json_writer.h"

#include <cstdio>

namespace cli {

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += ch;  // UTF-8 passes through as it is
                }
        }
    }
    return out + "\"";
}

// Trace for beginObject, key "a", value 1, key "b": key a finds its container's flag true, writes
// no comma and clears the flag. Value 1 returns early because afterKey_ is set. Key b finds the
// flag false and writes a comma.
void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // At top level there is no container, so values are never separated there.
    if (first_.empty()) return;
    if (!first_.back()) out_ += ",";
    first_.back() = false;
}

JsonWriter& JsonWriter::beginObject() {
    separate();
    out_ += "{";
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    first_.pop_back();
    out_ += "}";
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    separate();
    out_ += "[";
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    first_.pop_back();
    out_ += "]";
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    out_ += jsonString(name) + ":";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
    separate();
    out_ += jsonString(text);
    return *this;
}

JsonWriter& JsonWriter::value(const char* text) { return text ? value(std::string_view(text)) : null(); }

JsonWriter& JsonWriter::value(std::int64_t number) {
    separate();
    out_ += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    separate();
    out_ += flag ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    out_ += "null";
    return *this;
}

}  // namespace cli
