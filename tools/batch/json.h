// A tiny JSON writer for the batch driver's output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Commas follow from first_: it is true right after an opening bracket or a key, where none may
// stand, and false after a value or a closing bracket. Nesting is not checked, so callers must
// pair Begin and End themselves.
class JsonOut {
public:
    void BeginObject() { Sep(); out_ += '{'; first_ = true; }
    void EndObject() { out_ += '}'; first_ = false; }
    void BeginArray() { Sep(); out_ += '['; first_ = true; }
    void EndArray() { out_ += ']'; first_ = false; }
    void Key(std::string_view k) { Sep(); Str(k); out_ += ':'; first_ = true; }
    void Value(std::string_view s) { Sep(); Str(s); }
    // Without this overload a string literal would pick Value(bool), a standard conversion
    // preferred to building a string_view, and print true.
    void Value(const char* s) { Value(std::string_view(s)); }
    void Value(int64_t v) { Sep(); out_ += std::to_string(v); }
    void Value(uint32_t v) { Value(static_cast<int64_t>(v)); }
    void Value(uint64_t v) { Sep(); out_ += std::to_string(v); }
    void Value(int32_t v) { Value(static_cast<int64_t>(v)); }
    void Value(double v);
    void Value(bool b) { Sep(); out_ += b ? "true" : "false"; }
    template <class T> void Field(std::string_view k, const T& v) { Key(k); Value(v); }
    const std::string& Text() const { return out_; }

private:
    void Sep() {
        if (!first_ && !out_.empty() && out_.back() != ':') out_ += ',';
        first_ = false;
    }
    void Str(std::string_view s);
    std::string out_;
    bool first_ = true;
};
