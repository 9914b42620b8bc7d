#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// A small JSON value for fnhost's machine-readable output: objects keep their
// keys in the order they were set, numbers are written exactly (integers as
// integers, doubles as the shortest decimal that reads back to the same double),
// and text is taken as bytes: printable ASCII as it is, every other byte as
// \u00XX, so any byte string gives valid JSON.
namespace fnhost {

class Json {
 public:
  using Object = std::vector<std::pair<std::string, Json>>;
  using Array = std::vector<Json>;

  Json() : value_(nullptr) {}
  Json(std::nullptr_t) : value_(nullptr) {}
  Json(bool value) : value_(value) {}
  Json(int value) : value_(static_cast<std::int64_t>(value)) {}
  Json(std::int64_t value) : value_(value) {}
  // Not finite values have no JSON form and are written as null.
  Json(double value) : value_(value) {}
  Json(std::string value) : value_(std::move(value)) {}
  Json(const char* value) : value_(std::string(value)) {}

  static Json object() { return Json(Object{}); }
  static Json array() { return Json(Array{}); }

  // Sets a member of an object: a new key goes last, a key already there keeps
  // its place and takes the new value.
  Json& set(std::string key, Json value);
  // Appends an element to an array.
  Json& push(Json value);

  // The value as JSON text, members and elements on lines of their own, indented
  // by two blanks a level.
  std::string dump() const;

 private:
  explicit Json(Object value) : value_(std::move(value)) {}
  explicit Json(Array value) : value_(std::move(value)) {}
  void write(std::string& out, int depth) const;

  std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Object, Array> value_;
};

}  // namespace fnhost
