#pragma once

// The header fields of a request or response: an ordered list of name/value
// pairs whose names compare without regard to case, as HTTP defines them.
// Duplicates are kept in order. A plain value type; not synchronised.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http::server {

class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  // The value of the first field with this name. The view stays valid until
  // the fields are changed.
  std::optional<std::string_view> get(std::string_view name) const;
  bool contains(std::string_view name) const;

  // Replaces every field of this name with one field.
  void set(std::string name, std::string value);
  // Appends a field, keeping existing ones of the same name.
  void add(std::string name, std::string value);
  void erase(std::string_view name);

  std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
  std::vector<Field>::const_iterator end() const { return fields_.end(); }
  std::size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

// ASCII case-insensitive equality, as header names and tokens need.
bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept;

}  // namespace http::server
