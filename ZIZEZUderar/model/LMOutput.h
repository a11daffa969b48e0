// LMOutput: one model step's logits, with an optional keyed state that a
// model hands back to itself on its next call.
//
// State keys are declared by the code that uses them and namespaced by their
// owner with a dot ("mtp.lastHiddenStates"); a key's value type is a static
// promise only: reading a key whose stored value has another type gives
// nothing and is not an error. Plain values; not synchronised.
#pragma once

#include <any>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "array/Array.h"

namespace zizezuderar {

struct LMOutput {
  template <class T>
  struct Key {
    std::string id;
    explicit Key(std::string id) : id(std::move(id)) {}
    bool operator==(const Key& other) const { return id == other.id; }
  };

  class State {
   public:
    /// A state entry that is not an array, found while serialising.
    class SerializationError : public std::runtime_error {
     public:
      SerializationError(std::string key, std::string type);
      const std::string& key() const noexcept { return key_; }
      const std::string& type() const noexcept { return type_; }

     private:
      std::string key_;
      std::string type_;
    };

    State() = default;
    explicit State(const std::map<std::string, nd::Array>& serializedArrays);

    /// The value stored under the key, when it has the key's type.
    template <class T>
    std::optional<T> get(const Key<T>& key) const {
      const auto found = entries_.find(key.id);
      if (found == entries_.end()) return std::nullopt;
      if (const T* value = std::any_cast<T>(&found->second)) return *value;
      return std::nullopt;
    }
    /// Stores a present value (replacing any earlier one of any type);
    /// absent removes the entry.
    template <class T>
    void set(const Key<T>& key, std::optional<T> value) {
      if (value) {
        entries_[key.id] = std::move(*value);
      } else {
        entries_.erase(key.id);
      }
    }

    bool isEmpty() const noexcept { return entries_.empty(); }
    /// Every entry as an array, by key id; throws SerializationError for the
    /// first entry (in key order) that is not an array.
    std::map<std::string, nd::Array> serializedArrays() const;

   private:
    std::map<std::string, std::any> entries_;
  };

  nd::Array logits;
  std::optional<State> state;

  explicit LMOutput(nd::Array logits, std::optional<State> state = std::nullopt)
      : logits(std::move(logits)), state(std::move(state)) {}
};

}  // namespace zizezuderar
